/*
 * Builds the settings sentence in which days and hours are edited in place, and turns typed times
 * into minutes of the day. The store is the single source: each edit loads the windows, changes
 * one, saves them and calls refreshHourRows(), which brings the controls back in line with what
 * was stored. Rows have ids of their own, matched to stored windows by position, so controls can
 * outlive a change of values. With nothing stored, a placeholder row stands in and is saved only
 * once one of its times is changed. The sentence owns the editor, and callbacks reach it weakly.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/AutoArm/Schedule/ArmOnScheduleSentence.h"
#include "Quillmoor/Modules/AutoArm/TriggerMenus.h"
#include "Quillmoor/Modules/AutoArm/Schedule/ArmOnScheduleModule.h"

#include <QMenu>
#include <QWidget>

#include "Quillmoor/Modules/AutoArm/Schedule/ArmOnSchedulePlan.h"
#include "Quillmoor/ModuleFramework/ModuleValueText.h"
#include "Quillmoor/ModuleFramework/TriggerSettings.h"
#include "Quillmoor/Arming/Shared/Localized.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

namespace {

// Used in place of the single-hours summary once the list shows two or more items; the first slot
// is the days picker, the second the hours list.
const char* severalHoursTemplate =
    "%1$@ from %2$@, while your Mac is plugged in, Quillmoor arms by itself, so you can close the lid. It arms when any "
    "of these hours start, or when you open the lid during them, and posts one notification each time it arms. Hours "
    "that overlap or meet count as one stretch. It never wakes a sleeping Mac. When they end, Quillmoor disarms so your "
    "Mac sleeps normally. Unplug it and your Mac sleeps normally too. If you turn Quillmoor off during them, it waits "
    "until the next hours start.";

// Shown only while no hours are stored; neither value reaches the store until the user changes one
// of them.
constexpr double placeholderStart = 1320;  // 22:00
constexpr double placeholderEnd = 420;     // 07:00

const InlineScale& minuteScale() {
    // Covers 00:00 (0) to 23:59 (1439), so 24:00 cannot be chosen and midnight is 0.
    static const InlineScale scale({0, 1439}, 15);
    return scale;
}

std::string trimmed(const std::string& text, bool newlines) {
    const auto blank = [newlines](unsigned char c) { return c == ' ' || c == '\t' || (newlines && (c == '\n' || c == '\r' || c == '\v' || c == '\f')); };
    size_t a = 0, b = text.size();
    while (a < b && blank(static_cast<unsigned char>(text[a]))) ++a;
    while (b > a && blank(static_cast<unsigned char>(text[b - 1]))) --b;
    return text.substr(a, b - a);
}

std::vector<std::string> split(const std::string& text, char separator) {
    // Empty parts are kept, so the result always has one part more than there are separators: "7:"
    // gives "7" and "", and empty text gives one empty part.
    std::vector<std::string> parts{""};
    for (char c : text) {
        if (c == separator) parts.emplace_back();
        else parts.back() += c;
    }
    return parts;
}

// The editor's state for one built sentence.
struct HoursEditor : std::enable_shared_from_this<HoursEditor> {
    // Held weakly, so an open sentence does not keep the store alive; each method that needs it
    // locks it first and does nothing once it is gone.
    std::weak_ptr<Preferences::Defaults> defaults;
    std::string locale;
    Foundation::Calendar calendar;
    ScheduleMenuPresenter presentMenu;

    // rowIds[i] is the row of stored window i. Any code that adds or removes a window must change
    // this list in step, or refreshHourRows() gives all rows new ids.
    std::vector<int> rowIds;
    int nextRowId = 1;
    int placeholderRowId = 0;
    std::map<int, std::pair<std::shared_ptr<InlineNumber>, std::shared_ptr<InlineNumber>>> rowNumbers;
    // The values last shown or accepted per row; timeChanged() compares with them to learn which
    // way a number moved.
    std::map<int, std::pair<double, double>> lastValues;
    // Keyed by row and whether it has a remove button, so going from one window to two asks for a
    // different item for the same row.
    ModulePickItems<std::pair<int, bool>> itemCache;

    std::shared_ptr<InlinePicker> daysPicker;
    std::shared_ptr<InlinePickList> hoursList;

    std::string daysText() const {
        auto store = defaults.lock();
        if (!store) return "";
        return ArmOnScheduleDays::load(*store, calendar).text(calendar, locale);
    }

    InlineRemoval removalFor(int row) {
        std::weak_ptr<HoursEditor> weak = weak_from_this();
        // Captures the row's id and not its position, which shifts when an earlier row is removed.
        return {localized("Remove"), [weak, row] {
                    if (auto self = weak.lock()) self->removeHourRow(row);
                }};
    }

    std::shared_ptr<InlinePickList::Item> makeHourRow(int row, bool removable) {
        std::weak_ptr<HoursEditor> weak = weak_from_this();
        const std::string loc = locale;
        const auto format = [loc](double v) { return timeText(std::int64_t(std::llround(v)), loc); };
        const auto parse = [](const std::string& text) -> std::optional<double> {
            if (auto minute = parseTypedTime(text)) return double(*minute);
            return std::nullopt;
        };
        // Display follows the locale, while typing uses the fixed 24-hour text that
        // parseTypedTime() can read back.
        auto start = std::make_shared<InlineNumber>(placeholderStart, minuteScale(), localized("Start time"), format, typedTimeText, parse);
        auto end = std::make_shared<InlineNumber>(placeholderEnd, minuteScale(), localized("End time"), format, typedTimeText, parse);
        // refreshHourRows() and timeChanged() find the two numbers through this entry; a row
        // without one is skipped.
        rowNumbers[row] = {start, end};
        start->onChange = [weak, row](double) {
            if (auto self = weak.lock()) self->timeChanged(row, true);
        };
        end->onChange = [weak, row](double) {
            if (auto self = weak.lock()) self->timeChanged(row, false);
        };
        start->setRemoval(removalFor(row));
        end->setRemoval(removalFor(row));
        std::vector<InlinePickList::Item::Part> parts;
        // The translated text decides the order: slot 0 is the start and the other the end,
        // wherever a language puts them.
        for (const auto& piece : InlineSentence::parse(localized("%1$@ to %2$@"), 2)) {
            if (piece.kind == InlineSentence::Piece::Kind::text) parts.emplace_back(piece.text);
            else parts.emplace_back(std::static_pointer_cast<InlineValue>(piece.slot == 0 ? start : end));
        }
        if (removable) {
            parts.emplace_back(std::string(" "));
            auto remove = std::make_shared<InlinePicker>(std::nullopt, "\u00d7", localized("Remove"));
            remove->showsChevron = false;
            // This picker opens no menu: choosing it removes the row at once and completes without
            // a new title.
            remove->choose = [weak, row](QWidget*, InlinePicker::Completion done) {
                if (auto self = weak.lock()) self->removeHourRow(row);
                if (done) done(std::nullopt);
            };
            parts.emplace_back(std::static_pointer_cast<InlineValue>(remove));
        }
        return std::make_shared<InlinePickList::Item>(std::move(parts));
    }

    void refreshHourRows() {
        auto store = defaults.lock();
        if (!store || !hoursList) return;
        const auto windows = ArmOnScheduleWindow::load(*store);
        // Equal counts keep the ids, so an edit only updates values in the existing rows.
        // Different counts, as after a change made elsewhere, leave no way to match rows to
        // windows, so all get new ids.
        if (rowIds.size() != windows.size()) {
            rowIds.clear();
            for (size_t i = 0; i < windows.size(); ++i) rowIds.push_back(nextRowId++);
        }
        const std::vector<int> shown = windows.empty() ? std::vector<int>{placeholderRowId} : rowIds;
        // The button appears from two windows on; a single stored row can still be cleared through
        // the removal set on its numbers.
        const bool removable = windows.size() >= 2;
        std::vector<std::pair<int, bool>> keys;
        for (int row : shown) keys.emplace_back(row, removable);
        auto items = itemCache.items(keys, [this](const std::pair<int, bool>& key) { return makeHourRow(key.first, key.second); });
        for (size_t i = 0; i < shown.size(); ++i) {
            auto numbers = rowNumbers.find(shown[i]);
            if (numbers == rowNumbers.end()) continue;
            const double s = windows.empty() ? placeholderStart : double(windows[i].start);
            const double e = windows.empty() ? placeholderEnd : double(windows[i].end);
            numbers->second.first->set(s, false);
            numbers->second.second->set(e, false);
            // Must follow every refresh, or the next edit would judge its direction from outdated
            // values.
            lastValues[shown[i]] = {s, e};
            if (!windows.empty()) {
                numbers->second.first->setState(std::nullopt);
                numbers->second.second->setState(std::nullopt);
                if (!numbers->second.first->removal()) numbers->second.first->setRemoval(removalFor(shown[i]));
                if (!numbers->second.second->removal()) numbers->second.second->setRemoval(removalFor(shown[i]));
            } else {
                // Without stored hours the numbers carry prompts and offer no removal, as there is
                // nothing to remove; the branch above undoes both once a window exists.
                numbers->second.first->setState(localized("a start time"));
                numbers->second.second->setState(localized("an end time"));
                numbers->second.first->setRemoval(std::nullopt);
                numbers->second.second->setRemoval(std::nullopt);
            }
        }
        // One to three windows is also the range addHours() accepts: with none the placeholder is
        // edited instead, and four is the most.
        hoursList->setItems(items, windows.size() >= 1 && windows.size() <= 3, true);
    }

    // A row's start (or end) number changed.
    void timeChanged(int row, bool isStart) {
        // Settles a clash between the two numbers first, then writes the pair at the row's
        // position and refreshes all rows from the store.
        auto store = defaults.lock();
        auto numbers = rowNumbers.find(row);
        if (!store || numbers == rowNumbers.end()) return;
        auto& moved = isStart ? numbers->second.first : numbers->second.second;
        auto& other = isStart ? numbers->second.second : numbers->second.first;
        const auto last = lastValues.find(row);
        const double previous = last != lastValues.end() ? (isStart ? last->second.first : last->second.second) : moved->value();
        if (std::llround(moved->value()) == std::llround(other->value())) {
            // Start and end never stay equal: one more step the way it was going.
            const bool up = !(previous > moved->value());
            // With the start at 22:00 (1320) and the end moved down from 22:15 (1335) to 1320,
            // `previous` is greater, so the end goes on down past the start. Without a recorded
            // value it goes up.
            double next = minuteScale().next(moved->value(), up);
            // If the scale has no further value that way, the number turns back so the two still
            // differ.
            if (next == moved->value()) next = minuteScale().next(moved->value(), !up);
            moved->set(next, false);
        }
        const auto s = std::llround(numbers->second.first->value());
        const auto e = std::llround(numbers->second.second->value());
        if (s < 0 || s > 1439 || e < 0 || e > 1439 || s == e) return;
        lastValues[row] = {double(s), double(e)};
        // Loaded afresh so that only this row's window is replaced and the others keep what is
        // stored now.
        auto windows = ArmOnScheduleWindow::load(*store);
        const auto at = std::find(rowIds.begin(), rowIds.end(), row);
        const size_t position = size_t(at - rowIds.begin());
        if (at != rowIds.end() && position < windows.size()) {
            windows[position] = {s, e};
            ArmOnScheduleWindow::save(windows, *store);
        } else {
            // The placeholder, or a row whose window is gone: the only window now.
            ArmOnScheduleWindow::save({{s, e}}, *store);
            // The row keeps its id as the only window. The refresh then finds one id for one
            // window and asks for the same item, so the number being edited stays in place.
            rowIds = {row};
        }
        refreshHourRows();
    }

    void addHours(const InlinePicker::Completion& done) {
        auto store = defaults.lock();
        if (!store) return;
        auto windows = ArmOnScheduleWindow::load(*store);
        if (windows.empty() || windows.size() > 3) {
            if (done) done(std::nullopt);
            return;
        }
        // Starts an hour after the last window's end and lasts two hours, wrapping at midnight.
        // After 22:00 to 07:00 (end 420) it gives 480 to 600, 08:00 to 10:00; after an end of
        // 23:00 it gives 00:00 to 02:00.
        ArmOnScheduleWindow fresh{(windows.back().end + 60) % 1440, 0};
        fresh.end = (fresh.start + 120) % 1440;
        // Avoids only an identical window, not an overlapping one. It ends within three shifts,
        // since at most three windows exist and 24 hourly positions are distinct.
        while (std::find(windows.begin(), windows.end(), fresh) != windows.end()) {
            fresh.start = (fresh.start + 60) % 1440;
            fresh.end = (fresh.end + 60) % 1440;
        }
        windows.push_back(fresh);
        // The id is added along with the window, so the refresh sees equal counts and leaves the
        // other rows alone.
        rowIds.push_back(nextRowId++);
        ArmOnScheduleWindow::save(windows, *store);
        refreshHourRows();
        if (done) done(std::nullopt);
    }

    void removeHourRow(int row) {
        auto store = defaults.lock();
        if (!store) return;
        const auto at = std::find(rowIds.begin(), rowIds.end(), row);
        // The placeholder and rows already removed are not in the list, so a late callback changes
        // nothing.
        if (at == rowIds.end()) return;
        auto windows = ArmOnScheduleWindow::load(*store);
        const size_t position = size_t(at - rowIds.begin());
        if (position < windows.size()) windows.erase(windows.begin() + std::ptrdiff_t(position));
        rowIds.erase(at);
        ArmOnScheduleWindow::save(windows, *store);
        // A new id makes the placeholder a new row; the old id may belong to the row just removed,
        // which began as the placeholder.
        if (windows.empty()) placeholderRowId = nextRowId++;
        refreshHourRows();
    }
};

}  // namespace

std::optional<std::int64_t> parseTypedTime(const std::string& typed) {
    // Reads the hour and minute after taking off any am or pm ending, then checks ranges. "7"
    // gives 420, "730" gives 450, "10.15 pm" gives 1335; whatever does not fit gives nothing.
    std::string text = trimmed(typed, true);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    std::optional<int> meridiem;
    for (const auto& [suffix, add] : std::vector<std::pair<std::string, int>>{{"a.m.", 0}, {"p.m.", 12}, {"am", 0}, {"pm", 12}, {"a", 0}, {"p", 12}}) {
        if (text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
            text = trimmed(text.substr(0, text.size() - suffix.size()), false);
            meridiem = add;
            break;
        }
    }
    if (text.empty()) return std::nullopt;
    auto parts = split(text, ':');
    // The full stop is tried only when the colon does not give two parts. "1:2:3" then stays whole
    // and fails the digit check below.
    if (parts.size() != 2) parts = split(text, '.');
    long long hour = 0, minute = 0;
    if (parts.size() == 2) {
        // Within 64 bits, so twenty digits read as nothing rather than wrapping.
        const auto h = parseInteger(trimmed(parts[0], false));
        const auto m = parseInteger(trimmed(parts[1], false));
        if (!h || !m) return std::nullopt;
        hour = *h;
        minute = *m;
    } else if (parts.size() == 1) {
        // Refuses signs, inner spaces and letters before the number is read.
        if (!std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) return std::nullopt;
        const auto v = parseInteger(text);
        if (!v) return std::nullopt;
        // Three or more digits hold the minutes in the last two: "1945" is 19 and 45. One or two
        // digits are a whole hour.
        if (text.size() > 2) {
            hour = *v / 100;
            minute = *v % 100;
        } else {
            hour = *v;
        }
    } else {
        return std::nullopt;
    }
    if (minute < 0 || minute > 59) return std::nullopt;
    if (meridiem) {
        if (hour < 1 || hour > 12) return std::nullopt;
        // Twelve counts as zero before the half-day is added, so "12 am" is 0 and "12 pm" is 720.
        // Hours such as 0 or 13 with am or pm are refused above.
        if (hour == 12) hour = 0;
        hour += *meridiem;
    }
    // "24:00" is refused too; midnight is typed as 0 or 12 am.
    if (hour < 0 || hour > 23) return std::nullopt;
    return hour * 60 + minute;
}

std::string typedTimeText(double minute) {
    // Rounding a value that is not finite has no defined result, so it becomes 00:00. 450 gives
    // "07:30".
    const long long m = std::isfinite(minute) ? std::llround(minute) : 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld", m / 60, m % 60);
    return buf;
}

std::shared_ptr<InlinePickerMenu> scheduleDaysMenu(Preferences::Defaults& defaults, const std::string& locale,
                                                   const Foundation::Calendar& calendar) {
    auto menu = std::make_shared<InlinePickerMenu>();
    std::weak_ptr<Preferences::Defaults> weak = defaults.shared_from_this();
    // Ticks and actions all come from this one reading, and each action saves a complete set of
    // days. The menu must therefore be built anew each time it opens.
    const auto stored = ArmOnScheduleDays::load(defaults, calendar);
    const auto save = [weak](ArmOnScheduleDays days) {
        return [weak, days] {
            if (auto store = weak.lock()) ArmOnScheduleDays::save(days, *store);
        };
    };
    const ArmOnScheduleDays workdays{ArmOnScheduleDays::workdays(calendar)};
    const ArmOnScheduleDays weekends{ArmOnScheduleDays::weekends(calendar)};
    menu->addItem(localized("Every Day"), stored == ArmOnScheduleDays::everyDay(), save(ArmOnScheduleDays::everyDay()));
    menu->addItem(localized("Weekdays"), stored == workdays, save(workdays));
    menu->addItem(localized("Weekends"), stored == weekends, save(weekends));
    menu->menu->addSeparator();
    const auto names = calendar.withLocale(locale).standaloneWeekdaySymbols();
    for (std::int64_t day : orderedWeekdays(calendar)) {
        ArmOnScheduleDays toggled = stored;
        if (toggled.weekdays.count(day)) toggled.weekdays.erase(day);
        else toggled.weekdays.insert(day);
        // Weekday numbers start at 1 and the names at index 0, so day 1 takes names[0]; a day
        // without a name shows its number.
        const std::string name = day - 1 < std::int64_t(names.size()) ? names[size_t(day - 1)] : std::to_string(day);
        // Unticking the last remaining day would leave none, so that item gets no action: with
        // only day 2 stored, day 2 cannot be switched off.
        menu->addItem(name, stored.weekdays.count(day) > 0, toggled.weekdays.empty() ? std::function<void()>() : save(toggled));
    }
    return menu;
}

std::shared_ptr<InlineSentence> scheduleSentence(Preferences::Defaults& defaults, const std::string& locale,
                                                 const Foundation::Calendar& calendar, ScheduleMenuPresenter presentMenu) {
    ArmOnSchedulePlan::migrateLegacyKeys(defaults, calendar);
    auto editor = std::make_shared<HoursEditor>();
    editor->defaults = defaults.shared_from_this();
    editor->locale = locale;
    editor->calendar = calendar;
    editor->presentMenu = std::move(presentMenu);
    // The editor owns the pickers, so strong captures in their callbacks would form a cycle and
    // never be freed.
    std::weak_ptr<HoursEditor> weak = editor;

    editor->daysPicker = std::make_shared<InlinePicker>(editor->daysText(), "", localized("Days"));
    editor->daysPicker->choose = [weak](QWidget* token, InlinePicker::Completion done) {
        auto self = weak.lock();
        if (!self) return;
        auto store = self->defaults.lock();
        if (!store) return;
        auto menu = scheduleDaysMenu(*store, self->locale, self->calendar);
        if (self->presentMenu) self->presentMenu(*menu, token);
        // Read after the presenter returns, so a choice saved by then shows in the title.
        if (done) done(self->daysText());
    };
    auto add = std::make_shared<InlinePicker>(std::nullopt, localized("+ add hours"), localized("Add Hours"));
    add->showsChevron = false;
    add->choose = [weak](QWidget*, InlinePicker::Completion done) {
        if (auto self = weak.lock()) self->addHours(done);
    };
    editor->hoursList = InlinePickList::make({}, add, listJoinersAnd(), true, localized("Hours"));
    // Needs `hoursList` to be set already; before that the refresh returns early and the list
    // would stay empty.
    editor->refreshHourRows();

    std::weak_ptr<InlinePickList> weakList = editor->hoursList;
    auto sentence = std::make_shared<InlineSentence>(
        std::vector<InlineSlot>{InlineSlot::picker(editor->daysPicker), InlineSlot::picks(editor->hoursList)}, [weakList] {
            auto list = weakList.lock();
            // Decided at each call from the number of items shown, so adding a second window
            // changes the wording.
            return localized(list && list->items().size() >= 2 ? severalHoursTemplate : armOnScheduleSummary);
        });
    // The sentence keeps the editor alive; everything else holds it weakly.
    sentence->reload = [editor] {
        editor->daysPicker->setTitle(editor->daysText());
        editor->refreshHourRows();
    };
    return sentence;
}

std::shared_ptr<InlineSentence> armOnScheduleSentence(Preferences::Defaults& defaults) {
    // Locale and calendar are read once here and kept by the editor, so a later change needs a
    // newly built sentence.
    return scheduleSentence(defaults, Foundation::systemLocale(), Foundation::currentCalendar(), popUpBelow);
}
