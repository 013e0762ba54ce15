/*
 * Looks up a text by its key, which here is the text itself, and fills its %d and %@ placeholders
 * from the arguments in order.
 */
#include "Quillmoor/Shared/Localized.h"

std::string localized(const std::string& key) { return key; }

std::string localizedFormat(const std::string& key, const std::vector<FormatArgument>& args) {
    const std::string format = localized(key);
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        const char spec = format[i + 1];
        if (spec == '%') {
            out += '%';
            ++i;
        } else if ((spec == 'd' || spec == '@') && next < args.size()) {
            // The argument's own kind picks its form, whichever placeholder it meets; once the
            // arguments run out, a placeholder stays as written.
            const auto& a = args[next++];
            out += a.isNumber ? std::to_string(a.number) : a.text;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}
