/*
 * Turns keys into the user's language and fills in numbers, names, lists and times. A key goes
 * through the design system's hook, which can be pointed at the table read here from the main
 * bundle; the key itself is the text whenever a step finds nothing. Formats are looked up before
 * their arguments are filled in, so a translation can reorder them with positional placeholders.
 */
#include "Quillmoor/Arming/Shared/Localized.h"

#include <cctype>
#include <fstream>
#include <optional>

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <map>

#include <nlohmann/json.hpp>

#include "QuillmoorDesign/Type/QuillBundle.h"
#include "QuillmoorTokens/Localize.h"

std::string mainBundleLocalizedString(const std::string& key) {
    // Built at the first call and kept until the process ends, so a later change of language or
    // file is not seen. A missing folder, language or file gives an empty table, and each key is
    // then its own text.
    static const std::map<std::string, std::string> table = [] {
        std::map<std::string, std::string> entries;
        const auto& bundle = Quill::Bundle::main();
        if (!bundle.resourceURL) return entries;
        const auto languages = bundle.preferredLocalizations();
        if (languages.empty()) return entries;
        // The first preferred language alone is read; a key missing there is not sought in the
        // next one.
        std::ifstream in(*bundle.resourceURL / (languages.front() + ".lproj") / "Localizable.json");
        if (!in) return entries;
        // With exceptions turned off, broken JSON gives a discarded value, which the object test
        // below turns away.
        const auto json = nlohmann::json::parse(in, nullptr, false);
        if (!json.is_object()) return entries;
        for (const auto& [k, v] : json.items()) {
            if (v.is_string()) entries[k] = v.get<std::string>();
        }
        return entries;
    }();
    const auto it = table.find(key);
    return it == table.end() ? key : it->second;
}

// One hook for every text: the design system's, which the application points
// at its table at start-up.
std::string localized(const std::string& key) { return Quill::localize ? Quill::localize(key) : key; }

// Walks the format once and copies what is not a placeholder. For example, "%2$@: %d%%" with 5 and
// "A" gives "A: 5%": the positional part takes the second argument, the plain "%d" still takes the
// first, and "%%" becomes one percent sign.
std::string localizedFormat(const std::string& key, const std::vector<FormatArgument>& args) {
    const std::string format = localized(key);
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        // A percent sign at the very end has nothing after it and is copied as it is.
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        if (format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // "%@", "%d" or a positional "%2$@"
        size_t at = i + 1;
        std::optional<size_t> position;
        size_t digits = at;
        while (digits < format.size() && std::isdigit(static_cast<unsigned char>(format[digits]))) ++digits;
        // Digits count as a position only when "$" follows. In "%5d" they do not, so the whole
        // placeholder stays in the text.
        if (digits > at && digits < format.size() && format[digits] == '$') {
            position = std::stoul(format.substr(at, digits - at));
            at = digits + 1;
        }
        const char spec = at < format.size() ? format[at] : '\0';
        // Position 0 would wrap round to a huge index here; the test below for at least 1 keeps it
        // from being used.
        const size_t index = position ? *position - 1 : next;
        if ((spec == 'd' || spec == '@') && (!position || *position >= 1) && index < args.size()) {
            const auto& a = args[index];
            // The argument's own type decides, not the letter: a text given for "%d" is inserted
            // as text.
            out += a.isNumber ? std::to_string(a.number) : a.text;
            if (!position) ++next;
            i = at;
        } else {
            // Only the percent sign is copied; the rest follows as ordinary characters, so a
            // placeholder without an argument stays visible.
            out += format[i];
        }
    }
    return out;
}

#include <memory>

#include <unicode/listformatter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

std::string localizedList(const std::vector<std::string>& items) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::ListFormatter> formatter(icu::ListFormatter::createInstance(icu::Locale::getDefault(), status));
    // Without a formatter for the locale, the items are joined with commas and no "and": "a, b,
    // c".
    if (U_FAILURE(status) || !formatter) {
        std::string joined;
        for (const auto& item : items) joined += (joined.empty() ? "" : ", ") + item;
        return joined;
    }
    std::vector<icu::UnicodeString> parts;
    for (const auto& item : items) parts.push_back(icu::UnicodeString::fromUTF8(item));
    icu::UnicodeString result;
    formatter->format(parts.data(), static_cast<int32_t>(parts.size()), result, status);
    std::string out;
    result.toUTF8String(out);
    return out;
}

std::string formatTimeOfDay(Time::Date date, const std::string& locale, const std::string& timeZone) {
    const QLocale qlocale(QString::fromStdString(locale));
    const QTimeZone zone(QByteArray::fromStdString(timeZone));
    const auto unixMillis = static_cast<qint64>(date.unixSeconds() * 1000.0);
    // A time zone name Qt does not know falls back to UTC, so there is still a time to show.
    QDateTime at = QDateTime::fromMSecsSinceEpoch(unixMillis, zone.isValid() ? zone : QTimeZone::utc());
    return qlocale.toString(at.time(), QLocale::ShortFormat).toStdString();
}

// The format is the look-up key, so changing a word here loses its translations. With 20 percent,
// "%d%%" reads "20%".
std::string lowBatteryDisarmBody(int percent, bool chargerNotKeepingUp) {
    return chargerNotKeepingUp
               ? localizedFormat("Your charger is not keeping up. Quillmoor turned off at %d%% so your Mac can sleep.", {percent})
               : localizedFormat(
                     "Battery dropped to %d%%. The low-battery safety disarmed Quillmoor so your Mac can sleep instead of running flat.",
                     {percent});
}
