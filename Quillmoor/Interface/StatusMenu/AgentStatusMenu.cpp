/*
 * Fills a menu item's submenu from a model of agent rows, rebuilding it on each call.
 * configureAgentStatusMenuRow walks the rows in the order given, opens a heading when the section
 * changes, and makes each row a widget entry with a mark, styled text and a spoken description.
 * Marks come from agentMark, which asks the replaceable agentMarkSource and keeps successes in a
 * process-wide map; ages come from one shared ICU formatter with plain suffixes as fallback. The
 * map has no lock and the rest builds widgets, so calls belong on the GUI thread.
 */
#include "Quillmoor/Interface/StatusMenu/AgentStatusMenu.h"

#include <cmath>
#include <map>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QWidgetAction>

#include <unicode/locid.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>

#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusRowView.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "QuillmoorTokens/PixelGlyph.h"

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

std::string providerKey(AgentProvider provider) { return std::string(rawValue(provider)); }

std::map<AgentProvider, StatusImage>& markCache() {
    static std::map<AgentProvider, StatusImage> cache;
    return cache;
}

// The abbreviated one-unit formatter, made once.
class RowDurationFormatter {
public:
    RowDurationFormatter() {
        UErrorCode status = U_ZERO_ERROR;
        // The default locale is read once here, so a later change to it does not reach the rows.
        // On failure format_ stays null and format() uses its own suffixes.
        auto format = std::make_unique<icu::MeasureFormat>(icu::Locale::getDefault(), UMEASFMT_WIDTH_NARROW, status);
        if (U_SUCCESS(status)) format_ = std::move(format);
    }

    std::string format(double seconds) const {
        // Negative, sub-second and non-finite input counts as one second, so at least the last
        // unit fits and the cast below never sees infinity or NaN.
        const double s = std::isfinite(seconds) ? std::max(seconds, 1.0) : 1.0;
        struct Unit {
            double length;
            icu::MeasureUnit* (*create)(UErrorCode&);
            const char* suffix;
        };
        static const Unit units[] = {{86400, &icu::MeasureUnit::createDay, "d"},
                                     {3600, &icu::MeasureUnit::createHour, "h"},
                                     {60, &icu::MeasureUnit::createMinute, "m"},
                                     {1, &icu::MeasureUnit::createSecond, "s"}};
        for (const auto& unit : units) {
            if (s < unit.length) continue;
            // Whole units only, the rest is dropped: 7199 seconds is 1 hour, 59 is 59 seconds.
            const auto amount = static_cast<long long>(std::floor(s / unit.length));
            if (auto text = formatted(amount, unit.create)) return *text;
            return std::to_string(amount) + unit.suffix;
        }
        return "1s";
    }

private:
    std::optional<std::string> formatted(long long amount, icu::MeasureUnit* (*create)(UErrorCode&)) const {
        if (!format_) return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        icu::MeasureUnit* unit = create(status);
        if (U_FAILURE(status) || !unit) return std::nullopt;
        // The Measure adopts unit and deletes it, so it must not be freed here.
        icu::Measure measure(icu::Formattable(static_cast<int64_t>(amount)), unit, status);
        if (U_FAILURE(status)) return std::nullopt;
        icu::UnicodeString result;
        icu::FieldPosition position(icu::FieldPosition::DONT_CARE);
        format_->formatMeasures(&measure, 1, result, position, status);
        if (U_FAILURE(status) || result.isEmpty()) return std::nullopt;
        std::string out;
        result.toUTF8String(out);
        return out;
    }

    std::unique_ptr<icu::MeasureFormat> format_;
};

QFont menuFont() { return QApplication::font("QMenu"); }

QFont smallMenuFont() {
    QFont font = menuFont();
    font.setPixelSize(11);
    return font;
}

}  // namespace

std::optional<StatusImage> builtInAgentMark(const std::string& resourceName) {
    // Each provider's initial as 7 by 7 pixel art.
    static const std::map<std::string, PixelGlyph> glyphs = {
        {"agent-mark-claude", PixelGlyph({".bbbbb.", "bb...bb", "bb.....", "bb.....", "bb.....", "bb...bb", ".bbbbb."})},
        {"agent-mark-codex", PixelGlyph({"bb...bb", ".bb.bb.", "..bbb..", "..bbb..", "..bbb..", ".bb.bb.", "bb...bb"})},
        {"agent-mark-grok", PixelGlyph({".bbbbb.", "bb...bb", "bb.....", "bb.bbbb", "bb...bb", "bb...bb", ".bbbbb."})},
        {"agent-mark-opencode", PixelGlyph({".bbbbb.", "bb...bb", "bb...bb", "bb...bb", "bb...bb", "bb...bb", ".bbbbb."})},
    };
    const auto it = glyphs.find(resourceName);
    if (it == glyphs.end()) return std::nullopt;
    // Scales the art to the menu height: 14 points over 7 rows makes each art pixel 2 points.
    const auto rendered = it->second.image(StatusIcon::menuPointSize / it->second.height(), true, std::nullopt, {},
                                           StatusIcon::backingScale);
    if (rendered.image.isNull()) return std::nullopt;
    return StatusImage{rendered.image, rendered.size, true, {}};
}

std::function<std::optional<StatusImage>(const std::string&)> agentMarkSource = builtInAgentMark;

// Call this after replacing agentMarkSource, since marks already kept are returned without asking
// the source.
void resetAgentMarkCache() { markCache().clear(); }

std::optional<StatusImage> agentMark(AgentProvider provider) {
    auto& cache = markCache();
    if (auto it = cache.find(provider); it != cache.end()) return it->second;
    auto image = agentMarkSource ? agentMarkSource("agent-mark-" + providerKey(provider)) : std::nullopt;
    // A miss is not stored, so the next call asks the source again.
    if (!image || image->pixels.isNull()) return std::nullopt;
    image->isTemplate = true;
    image->accessibilityDescription = q(AgentStatusPresentation::providerName(provider));
    cache.emplace(provider, *image);
    return image;
}

std::string agentRowDuration(double seconds) {
    static const RowDurationFormatter formatter;
    return formatter.format(seconds);
}

void configureAgentStatusMenuRow(QAction& item, const AgentStatusMenuModel& model) {
    const auto& presentation = model.presentation;
    item.setText(q(presentation.title));
    QMenu* submenu = item.menu();
    if (!submenu) {
        submenu = new QMenu();
        // QAction does not own the menu given to setMenu, so the submenu is tied to the item's end
        // by hand.
        QObject::connect(&item, &QObject::destroyed, submenu, &QObject::deleteLater);
        item.setMenu(submenu);
    }
    // Entries are parented to the submenu, so clearing deletes those of the last fill along with
    // their views.
    submenu->clear();
    if (presentation.rows.empty()) {
        submenu->addAction(q(localized("Your agents show up here.")))->setEnabled(false);
        return;
    }
    const QPalette palette = QApplication::palette();
    std::optional<AgentStatusPresentation::Section> previous;
    for (const auto& row : presentation.rows) {
        const auto section = row.section();
        // Only neighbours are compared, so rows must arrive grouped: sections A, B, A would give A
        // two headings. The empty start value makes the first row open one.
        if (previous != section) {
            if (!submenu->actions().isEmpty()) submenu->addSeparator();
            submenu->addSection(q(AgentStatusPresentation::sectionTitle(section)));
        }
        previous = section;

        std::vector<std::string> parts{AgentStatusPresentation::providerName(row.provider), row.detailText()};
        if (auto duration = agentRowDuration(model.now - row.since); !duration.empty()) parts.push_back(duration);
        std::string detail, spoken = row.name;
        // For name N and parts P, D, 5m, detail becomes "P · D · 5m" and spoken "N, P, D, 5m".
        for (size_t i = 0; i < parts.size(); ++i) {
            detail += (i ? " \u00B7 " : "") + parts[i];
            spoken += ", " + parts[i];
        }
        AgentStatusRowText text;
        text.runs.push_back({q(row.name + "   "), menuFont(), palette.color(QPalette::Text)});
        text.runs.push_back({q(detail), smallMenuFont(), palette.color(QPalette::Disabled, QPalette::Text)});

        const auto mark = agentMark(row.provider);
        auto* entry = new QWidgetAction(submenu);
        entry->setText(q(row.name));
        auto* view = AgentStatusRowView::make(mark ? mark->pixels : QImage(), std::move(text), q(spoken));
        // A click on an agent brings its application forward and closes the menu, as choosing an item does.
        QObject::connect(entry, &QAction::triggered, entry, [reveal = model.reveal, id = row.threadId] {
            // reveal and id are copies, because model is only borrowed for the call while the menu
            // lives on.
            if (reveal) reveal(id);
        });
        QPointer<QWidgetAction> weakEntry(entry);
        view->onClick = [weakEntry] {
            if (!weakEntry) return;
            // A local copy, because closing the popups may destroy the view and with it this
            // closure and its captures.
            QPointer<QWidgetAction> entry = weakEntry;
            // Closes nested popups one after another; the limit of 8 keeps one that refuses to
            // close from looping forever.
            for (int open = 0; open < 8; ++open)
                if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
            if (entry) entry->trigger();
        };
        entry->setDefaultWidget(view);
        submenu->addAction(entry);
    }
}
