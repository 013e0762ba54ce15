/*
 * Turns findings and severities into text, reads severities back, and compares findings by
 * canonical text equivalence, so differently composed forms of the same characters count as equal.
 */
#include "QuillmoorModuleKit/Check/ModuleFinding.h"

#include "QuillmoorModuleKit/Text/UnicodeText.h"

std::string ModuleFinding::description() const {
    std::string out = file;
    if (line) out += ":" + std::to_string(*line);
    // An empty path prints like an absent one, although the comparison below tells them apart.
    if (path && !path->empty()) out += " " + *path;
    out += ": ";
    out += message;
    return out;
}

std::optional<ModuleFinding::Severity> ModuleFinding::severityFromRaw(std::string_view raw) {
    if (raw == "error") return Severity::error;
    if (raw == "warning") return Severity::warning;
    return std::nullopt;
}

std::string ModuleFinding::rawValue(Severity severity) {
    return severity == Severity::error ? "error" : "warning";
}

bool operator==(const ModuleFinding& a, const ModuleFinding& b) {
    if (a.severity != b.severity || a.line != b.line) return false;
    // Both paths are present or both absent after this, which makes reading *b.path below valid.
    if (a.path.has_value() != b.path.has_value()) return false;
    if (a.path && !QuillModuleText::canonicallyEqual(*a.path, *b.path)) return false;
    return QuillModuleText::canonicallyEqual(a.file, b.file) &&
           QuillModuleText::canonicallyEqual(a.message, b.message);
}
