/*
 * Turns the bytes of a module.json into a manifest plus a list of findings. The static parse
 * checks size and syntax, then reads the top-level fields, the description and last the rules,
 * which need the description's values to resolve keys. Readers report through record or warn and
 * carry on where they can, so one run lists many problems; an empty result from a reader means its
 * part is unusable. The member path_ holds the current place in the document and has to be
 * restored after each nested step, because record builds the location of a finding from it. A
 * manifest is returned when no finding is an error; warnings do not prevent it.
 */
#include "QuillmoorModuleKit/Manifest/ManifestParser.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "QuillmoorModuleKit/Text/UnicodeText.h"

namespace T = QuillModuleText;
using Json = nlohmann::json;
using Severity = ModuleFinding::Severity;

namespace {

// Adds quotes without escaping the content; meant for messages, not for writing JSON.
std::string q(const std::string& s) { return "\"" + s + "\""; }

std::string quotedList(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += q(items[i]);
    }
    return out;
}

// Starts with a space so that it can follow a finished sentence, and is empty when there is
// nothing to suggest.
std::string didYouMean(const std::optional<std::string>& suggestion) {
    return suggestion ? " Did you mean " + q(*suggestion) + "?" : std::string();
}

// Returns null for an absent key instead of throwing or inserting one. A key written with the JSON
// value null still gives a pointer, so it is reported as a wrong type and not as absent.
const Json* member(const Json& object, const std::string& key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Accepts 60 and also 60.0, but not 60.5, "60" or true. The finite test is needed because infinity
// equals its own floor. The output is written just on success.
bool isWholeJson(const Json& v, double* out = nullptr) {
    if (!v.is_number()) return false;
    double d = v.get<double>();
    if (v.is_number_float() && (!std::isfinite(d) || std::floor(d) != d)) return false;
    if (out) *out = d;
    return true;
}

// A JSON number as an integer; values beyond the 64-bit range are limited to it.
int64_t clampedInteger(const Json& v) {
    // Must come before the signed test: the JSON library also answers yes to is_number_integer for
    // unsigned numbers, and reading a huge one as int64_t would wrap to a negative value.
    if (v.is_number_unsigned()) {
        auto u = v.get<uint64_t>();
        return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                             : static_cast<int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<int64_t>();
    double d = v.get<double>();
    // The bound is 2 to the 63rd, the first double above the int64_t range. Casting a double
    // outside that range is undefined behaviour, so both ends are caught before the cast.
    if (d >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (d <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    // Drops a fraction, so callers test with isWholeJson first.
    return static_cast<int64_t>(d);
}

// Joins path parts with dots, but lets an index follow its list directly: "rules[0]",
// "keepAwakeWhile", "all" and "[1]" become "rules[0].keepAwakeWhile.all[1]".
std::string describe(const std::vector<std::string>& parts) {
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) joined += ".";
        joined += parts[i];
    }
    std::string out;
    out.reserve(joined.size());
    for (std::size_t i = 0; i < joined.size(); ++i) {
        if (joined[i] == '.' && i + 1 < joined.size() && joined[i + 1] == '[') continue;
        out += joined[i];
    }
    return out;
}

std::string kindName(const CustomModuleValue& v) { return CustomModuleValue::name(v.kind); }

// Exact byte match. The pointer refers into the vector passed in, so that vector must outlive it
// and stay unchanged while it is used.
const CustomModuleValue* findValue(const std::vector<CustomModuleValue>& values, const std::string& key) {
    for (const auto& v : values)
        if (v.key == key) return &v;
    return nullptr;
}

std::vector<std::string> valueKeys(const std::vector<CustomModuleValue>& values) {
    std::vector<std::string> keys;
    for (const auto& v : values) keys.push_back(v.key);
    return keys;
}

// Line and column of the first byte that is not JSON white space.
std::pair<int, int> firstValuePosition(std::string_view bytes) {
    int line = 1, column = 1;
    for (char c : bytes) {
        if (c == '\n') {
            ++line;
            column = 1;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++column;
        } else {
            break;
        }
    }
    return {line, column};
}

}  // namespace

// MARK: - Static rules

bool ManifestParser::isValidID(std::string_view text) {
    // Length is counted in bytes, which equals characters because the loop below admits ASCII
    // alone. This test also guarantees that text[0] and text.back() exist.
    if (text.size() < 2 || text.size() > 40) return false;
    if (!(text[0] >= 'a' && text[0] <= 'z')) return false;
    // Hyphens may separate words but not end the id or stand together: "render-watch" passes,
    // "render-" and "render--watch" do not.
    if (text.back() == '-' || text.find("--") != std::string_view::npos) return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

bool ManifestParser::isBundleID(std::string_view text) {
    // Requires at least two non-empty parts separated by dots. "com.example.app" passes, "example"
    // has a single part, "com..app" fails at the second dot and "com." fails at the end, where the
    // last part is empty. Length is not limited here; a caller that wants a limit applies its own.
    std::size_t pieces = 1;
    std::size_t pieceLength = 0;
    for (char c : text) {
        if (c == '.') {
            if (pieceLength == 0) return false;
            ++pieces;
            pieceLength = 0;
            continue;
        }
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
        ++pieceLength;
    }
    return pieces >= 2 && pieceLength > 0;
}

// Finds the candidate with the smallest edit distance to the word, ignoring case, and offers it
// when it is near enough for the word's length. "keepAwakeWile" is one edit from "keepAwakeWhile"
// and is matched; a word that equals a candidate exactly gets no suggestion for itself.
std::optional<std::string> ManifestParser::closest(std::string_view word, const std::vector<std::string>& candidates) {
    if (candidates.empty()) return std::nullopt;
    std::vector<std::string> w = T::graphemes(T::lowercased(word));
    std::size_t bestDistance = std::numeric_limits<std::size_t>::max();
    std::size_t best = 0;
    // One row of the edit-distance table, reused for each candidate. After i characters of the
    // word, row[j] is the distance between those and the first j characters of the candidate.
    std::vector<std::size_t> row;
    for (std::size_t ci = 0; ci < candidates.size(); ++ci) {
        std::vector<std::string> c = T::graphemes(T::lowercased(candidates[ci]));
        row.assign(c.size() + 1, 0);
        for (std::size_t j = 0; j <= c.size(); ++j) row[j] = j;
        for (std::size_t i = 1; i <= w.size(); ++i) {
            // Remembers the previous row's value one column to the left, which the loop is about
            // to overwrite.
            std::size_t diagonal = row[0];
            row[0] = i;
            for (std::size_t j = 1; j <= c.size(); ++j) {
                std::size_t above = row[j];
                std::size_t cost = w[i - 1] == c[j - 1] ? 0 : 1;
                // Takes the cheapest of dropping a character, adding one, or replacing one (free
                // when they match). For "of" against "on" the row goes from 0 1 2 to 1 0 1 and
                // then 2 1 1, so the distance is 1.
                row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
                diagonal = above;
            }
        }
        // The strict comparison lets the earlier candidate win a tie, so the order of the
        // candidate list can decide the suggestion.
        if (row[c.size()] < bestDistance) {
            bestDistance = row[c.size()];
            best = ci;
        }
    }
    std::size_t n = T::graphemeCount(word);
    // Words of up to five characters may be 1 or 2 edits away, longer ones a third of their length
    // rounded down: 2 for six characters, 3 for nine. Distance 0 is excluded, as it means the word
    // differs in case at most.
    bool near = n > 5 ? (bestDistance >= 1 && bestDistance <= n / 3) : (bestDistance == 1 || bestDistance == 2);
    if (near) return candidates[best];
    // Handles distance 0: "OnCharger" returns "onCharger", while an exact match is skipped and
    // gives nothing.
    std::string lower = T::lowercased(word);
    for (const std::string& c : candidates)
        if (T::lowercased(c) == lower && c != word) return c;
    return std::nullopt;
}

// MARK: - Machinery

void ManifestParser::record(const std::optional<std::string>& key, std::string message, Severity severity) {
    // Works on a copy of path_, so the key is added to this finding alone. Without a key the
    // finding points at the current path itself. Recording does not stop the parse; the caller
    // decides whether to go on.
    std::vector<std::string> parts = path_;
    if (key) parts.push_back(*key);
    findings_.push_back(ModuleFinding{severity, file_, std::nullopt, describe(parts), std::move(message)});
}

// Reports unknown and absent fields together and leaves the object as it is. A misspelled required
// field therefore gives two findings: "tagine" is unknown with "tagline" suggested, and "tagline"
// is missing. Later readers rely on this and stay silent about absent required fields.
void ManifestParser::checkKeys(const Json& object, const std::vector<std::string>& allowed,
                               const std::vector<std::string>& required, const std::optional<std::string>& prefix) {
    // The prefix covers levels the caller has not pushed onto path_, such as "values.limit";
    // record still puts path_ in front of it.
    auto at = [&](const std::string& key) { return prefix ? *prefix + "." + key : key; };
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string& key = it.key();
        if (std::find(allowed.begin(), allowed.end(), key) != allowed.end()) continue;
        std::optional<std::string> suggestion = closest(key, allowed);
        if (suggestion)
            record(at(key), "unknown field. Did you mean " + q(*suggestion) + "?");
        else
            record(at(key), "unknown field. Allowed: " + quotedList(allowed) + ".");
    }
    for (const std::string& key : required)
        if (!object.contains(key)) record(at(key), "is missing.");
}

// Returns the trimmed text, or nothing once a problem is recorded. min and max are inclusive and
// count graphemes, so an accented letter is one character however it is encoded.
std::optional<std::string> ManifestParser::textField(const Json* value, const std::string& key, int64_t min,
                                                     int64_t max) {
    // Silent on purpose: a required field that is absent was already reported by checkKeys, and an
    // optional one may be absent.
    if (!value) return std::nullopt;
    if (!value->is_string()) {
        record(key, "must be text in quotes.");
        return std::nullopt;
    }
    // Trimming comes first, so the spaces it removes neither count towards the length nor reach
    // the manifest.
    std::string text = T::trimHorizontalSpace(value->get_ref<const std::string&>());
    for (char32_t c : T::codePoints(text)) {
        if (T::isControlOrNewline(c)) {
            record(key, "has a line break or control character. Keep it on one line.");
            return std::nullopt;
        }
    }
    auto count = static_cast<int64_t>(T::graphemeCount(text));
    if (count < min || count > max) {
        record(key, "is " + std::to_string(count) + " characters; it must be " + std::to_string(min) + " to " +
                        std::to_string(max) + ".");
        return std::nullopt;
    }
    // A matter of style, so it is a warning and the text is still returned.
    if (text.find('!') != std::string::npos)
        warn(key, "uses \"!\". Quillmoor's copy is calm; drop the exclamation mark.");
    return text;
}

// Accepts whole numbers from -999999 to 999999 and records the same message for a fraction, a
// wrong type and a larger number. Narrower ranges are left to the callers.
std::optional<int64_t> ManifestParser::wholeNumber(const Json& value, const std::optional<std::string>& key) {
    double d = 0;
    // d is meaningful once isWholeJson has succeeded, so the order of these two tests matters.
    if (!isWholeJson(value, &d) || std::fabs(d) >= 1000000.0) {
        record(key, "must be a whole number.");
        return std::nullopt;
    }
    return clampedInteger(value);
}

// MARK: - Top level

ManifestParser::Result ManifestParser::parse(std::string_view bytes) {
    ManifestParser parser;
    // Checked before the JSON is parsed, so an oversized input costs no parsing time or memory.
    if (static_cast<int64_t>(bytes.size()) > ModuleLimits::manifestBytes) {
        parser.record(std::nullopt, "is " + std::to_string(bytes.size() / 1024) +
                                        " KB; the limit is 64 KB. Remove unused text.");
        return {std::nullopt, std::move(parser.findings_)};
    }

    Json root;
    std::optional<std::string> syntaxError;
    try {
        // The last two arguments ask the library to throw on bad syntax and to treat comments as
        // errors.
        root = Json::parse(bytes.begin(), bytes.end(), nullptr, true, false);
        // A bare value such as 5 is valid JSON for the library but is reported here as a syntax
        // error with its position. A list passes this test and is refused further down with a
        // message about the expected shape.
        if (!root.is_object() && !root.is_array()) {
            auto [line, column] = firstValuePosition(bytes);
            syntaxError = "syntax error at line " + std::to_string(line) + ", column " + std::to_string(column) +
                          ": the top level must be an object or a list";
        }
    } catch (const Json::exception& e) {
        std::string what = e.what();
        // Drop the library's "[json.exception.…] " tag.
        if (!what.empty() && what[0] == '[') {
            auto close = what.find("] ");
            if (close != std::string::npos) what = what.substr(close + 2);
        }
        // The library quotes the bytes it last read, invalid ones included.
        syntaxError = QuillModuleText::validUtf8(what);
    }
    if (syntaxError) {
        std::optional<int64_t> line;
        auto at = syntaxError->find("line ");
        if (at != std::string::npos) {
            // Skips the five characters of "line ".
            std::size_t i = at + 5;
            int64_t n = 0;
            bool any = false;
            // The limit on n ends the loop long before the multiplication could overflow.
            while (i < syntaxError->size() && (*syntaxError)[i] >= '0' && (*syntaxError)[i] <= '9' && n < 100000000) {
                n = n * 10 + ((*syntaxError)[i] - '0');
                any = true;
                ++i;
            }
            if (any) line = n;
        }
        // Added directly instead of through record, because record leaves the line number empty.
        parser.findings_.push_back(ModuleFinding{
            Severity::error, parser.file_, line, std::nullopt,
            "is not valid JSON (" + *syntaxError +
                "). Fix the syntax: quotes around every key and string, commas between items, no trailing commas, "
                "no comments."});
        return {std::nullopt, std::move(parser.findings_)};
    }
    // Nothing below works on a list, so the parse ends here with this single finding.
    if (!root.is_object()) {
        parser.record(std::nullopt, "must be one JSON object: { \"format\": 1, \"id\": ..., ... }.");
        return {std::nullopt, std::move(parser.findings_)};
    }

    // "keywords" is allowed but not required.
    parser.checkKeys(root, {"format", "id", "name", "tagline", "keywords", "description", "rules"},
                     {"format", "id", "name", "tagline", "description", "rules"}, std::nullopt);

    if (const Json* format = member(root, "format")) {
        // A format other than the current one is an error, but reading continues so that the
        // remaining fields are checked in the same run. An unreadable number was already reported
        // by wholeNumber.
        if (auto n = parser.wholeNumber(*format, std::string("format")); n && *n != CustomModuleManifest::currentFormat)
            parser.record(std::string("format"), "is " + std::to_string(*n) + "; this Quillmoor reads format " +
                                                     std::to_string(CustomModuleManifest::currentFormat) +
                                                     ". Set \"format\": 1.");
    }

    std::string id;
    if (const Json* idValue = member(root, "id")) {
        if (!idValue->is_string()) {
            parser.record(std::string("id"), "must be text in quotes.");
        } else {
            id = idValue->get<std::string>();
            if (!id.empty() && !isValidID(id))
                parser.record(std::string("id"),
                              q(id) + " is not a valid id. Use 2 to 40 lowercase letters, digits and hyphens, "
                                           "starting with a letter (\"render-watch\").");
        }
    }

    auto name = parser.textField(member(root, "name"), "name", ModuleLimits::nameLength.lower,
                                 ModuleLimits::nameLength.upper);
    if (name) {
        // Looks at the first code point, not the first byte, so a non-ASCII letter is judged
        // correctly too. The result is a warning and the name is kept.
        auto cps = T::codePoints(*name);
        if (!cps.empty() && T::isLowercaseLetter(cps[0]))
            parser.warn(std::string("name"), "starts lowercase. Module names are Title Case (\"Render Watch\").");
    }

    auto tagline = parser.textField(member(root, "tagline"), "tagline", ModuleLimits::taglineLength.lower,
                                    ModuleLimits::taglineLength.upper);
    if (tagline) {
        auto count = static_cast<int64_t>(T::graphemeCount(*tagline));
        // Between this comfortable length and the hard limit enforced by textField, the tagline is
        // accepted with a warning.
        if (count > ModuleLimits::taglineComfortable)
            parser.warn(std::string("tagline"), "is " + std::to_string(count) + " characters; the card fits about " +
                                                    std::to_string(ModuleLimits::taglineComfortable) +
                                                    ". Shorten it.");
    }

    std::vector<std::string> keywords;
    if (const Json* list = member(root, "keywords")) {
        if (!list->is_array()) {
            parser.record(std::string("keywords"), "must be a list of words: [\"render\", \"export\"].");
        } else {
            // Exceeding the count does not stop the loop below, so faulty words in a long list are
            // reported as well.
            if (static_cast<int64_t>(list->size()) > ModuleLimits::keywordCount)
                parser.record(std::string("keywords"), "has " + std::to_string(list->size()) +
                                                           " words; keep at most " +
                                                           std::to_string(ModuleLimits::keywordCount) + ".");
            for (std::size_t i = 0; i < list->size(); ++i)
                if (auto word = parser.textField(&(*list)[i], "keywords[" + std::to_string(i) + "]", 1,
                                                 ModuleLimits::keywordLength))
                    keywords.push_back(*word);
        }
    }

    // Has to come before the rules, which look up the values declared here by key.
    std::optional<CustomModuleDescription> description = parser.readDescription(member(root, "description"));

    std::vector<CustomModuleRule> rules;
    if (const Json* list = member(root, "rules")) {
        if (!list->is_array()) {
            parser.record(std::string("rules"), "must be a list of rules.");
        } else {
            if (list->empty())
                parser.record(std::string("rules"), "is empty. A module needs at least one rule, such as { "
                                                    "\"keepAwakeWhile\": \"onCharger\" }.");
            else if (static_cast<int64_t>(list->size()) > ModuleLimits::ruleCount.upper)
                parser.record(std::string("rules"), "has " + std::to_string(list->size()) + " rules; the limit is " +
                                                        std::to_string(ModuleLimits::ruleCount.upper) + ".");
            // Stands in when the description could not be read, so the rules are still checked. A
            // rule that names a value is then also reported as naming an unknown one.
            static const Values none;
            const Values& values = description ? description->values : none;
            for (std::size_t i = 0; i < list->size(); ++i) {
                // Replaces the whole path, so findings inside the rule start with, for example,
                // "rules[2]".
                parser.path_ = {"rules[" + std::to_string(i) + "]"};
                if (auto rule = parser.readRule((*list)[i], values)) rules.push_back(std::move(*rule));
            }
            // Later findings belong to the top level or give their full path, so the last rule's
            // prefix must be gone by then.
            parser.path_.clear();
        }
    }

    if (description) {
        // A rule that failed to parse is not in the list, so the values it names would look
        // unused. The warning below is therefore given just when no error lies under "rules".
        bool ruleErrors = std::any_of(parser.findings_.begin(), parser.findings_.end(), [](const ModuleFinding& f) {
            // rfind with position 0 tests whether the path starts with "rules" without searching
            // the rest of it.
            return f.severity == Severity::error && f.path && f.path->rfind("rules", 0) == 0;
        });
        if (!ruleErrors) {
            std::set<std::string> used;
            for (const auto& rule : rules)
                for (auto& key : ManifestRules::keysUsed(rule)) used.insert(key);
            for (const auto& value : description->values)
                if (!used.count(value.key))
                    parser.warn("description.values." + value.key,
                                "is never used by a rule, so changing it does nothing. Use it in a rule or remove it.");
        }
    }

    bool hasError = std::any_of(parser.findings_.begin(), parser.findings_.end(),
                                [](const ModuleFinding& f) { return f.severity == Severity::error; });
    Result result;
    // The checks on the optionals guard the dereferences below. The format can be filled with the
    // current constant, because a different or absent one is an error and does not get this far.
    if (!hasError && description && name && tagline) {
        // Filled by position; the order must match the fields of CustomModuleManifest.
        result.manifest = CustomModuleManifest{CustomModuleManifest::currentFormat, id, *name, *tagline, keywords,
                                               *description, std::move(rules)};
    }
    result.findings = std::move(parser.findings_);
    return result;
}

// MARK: - Description

std::optional<CustomModuleDescription> ManifestParser::readDescription(const Json* value) {
    // Nothing to record: checkKeys has already reported the absent field.
    if (!value) return std::nullopt;
    const auto lo = ModuleLimits::descriptionLength.lower, hi = ModuleLimits::descriptionLength.upper;
    // The short form, a plain sentence without values. Doubled braces are fine in it, but a real
    // placeholder such as {limit} has no declaration to refer to and is refused.
    if (value->is_string()) {
        auto text = textField(value, "description", lo, hi);
        if (!text) return std::nullopt;
        for (const auto& piece : CustomModuleDescription::split(*text)) {
            if (piece.type == CustomModuleDescription::Piece::Type::value) {
                record(std::string("description"), "uses {placeholders} but declares no values. Use { \"text\": ..., "
                                                   "\"values\": { ... } }.");
                return std::nullopt;
            }
        }
        return CustomModuleDescription{*text, {}};
    }
    if (!value->is_object()) {
        record(std::string("description"), "must be a sentence, or { \"text\": \"... {limit} ...\", \"values\": { "
                                           "\"limit\": { ... } } }.");
        return std::nullopt;
    }

    path_ = {"description"};
    // Clears the path on each return below. Clearing instead of popping is right because the
    // description is read at the top level, where the path was empty before.
    struct Reset {
        std::vector<std::string>& p;
        ~Reset() { p.clear(); }
    } reset{path_};

    checkKeys(*value, {"text", "values"}, {"text"}, std::nullopt);
    auto text = textField(member(*value, "text"), "text", lo, hi);
    // Without usable text there are no placeholders to check the values against, so the values are
    // not examined at all in this case.
    if (!text) return std::nullopt;
    // A temporary description, made so that placeholderKeys can do the splitting.
    CustomModuleDescription probe{*text, {}};
    std::vector<std::string> placeholders = probe.placeholderKeys();

    std::vector<CustomModuleValue> kept;
    const Json* valuesObject = member(*value, "values");
    if (valuesObject) {
        if (!valuesObject->is_object()) {
            record(std::string("values"), "must be an object of values by key: { \"limit\": { \"kind\": "
                                          "\"duration\", \"default\": 60 } }.");
            return std::nullopt;
        }
        // Too many values is an error, yet they are still read, so their own problems show up in
        // the same run.
        if (static_cast<int64_t>(valuesObject->size()) > ModuleLimits::valueCount)
            record(std::string("values"), "has " + std::to_string(valuesObject->size()) + " values; keep at most " +
                                              std::to_string(ModuleLimits::valueCount) + ".");
        // First pass: reads each declaration with a valid key. The JSON library keeps object keys
        // sorted, so values and findings come out by key and not in file order.
        for (auto it = valuesObject->begin(); it != valuesObject->end(); ++it) {
            if (CustomModuleValue::isValidKey(it.key())) {
                if (auto v = readValue(it.value(), it.key())) kept.push_back(std::move(*v));
            } else {
                record(std::string("values"), "key " + q(it.key()) +
                                                  " is not valid. Use letters, digits and underscores, starting "
                                                  "with a letter.");
            }
        }
        // Second pass: finds values that the text does not show. Invalid keys are skipped, since
        // split can never produce them and the first pass reported them.
        for (auto it = valuesObject->begin(); it != valuesObject->end(); ++it) {
            if (!CustomModuleValue::isValidKey(it.key())) continue;
            if (std::find(placeholders.begin(), placeholders.end(), it.key()) == placeholders.end())
                record("values." + it.key(), "is declared but the text never shows it. Put {" + it.key() +
                                                 "} in the text where the value reads, or remove it.");
        }
    }

    // Rebuilds the list in the order of the text. For "{b} then {a}" the JSON object yields a
    // before b, but the result holds b first.
    std::vector<CustomModuleValue> ordered;
    std::set<std::string> seen;
    for (const std::string& key : placeholders) {
        // insert reports whether the key was new, so a second appearance goes to the branch that
        // reports the repeat and the value is not added twice.
        if (seen.insert(key).second) {
            if (const CustomModuleValue* v = findValue(kept, key)) {
                // Copies the value, because kept is searched again further down.
                ordered.push_back(*v);
            } else if (valuesObject && valuesObject->contains(key)) {
                // its declaration failed and was reported
            } else {
                // Suggestions come from values that were read successfully, so a faulty
                // declaration is not proposed.
                std::vector<std::string> keys = valueKeys(kept);
                std::sort(keys.begin(), keys.end());
                auto suggestion = closest(key, keys);
                record(std::string("text"), "shows {" + key + "} but values has no " + q(key) + "." +
                                                (suggestion ? " Did you mean {" + *suggestion + "}?"
                                                            : std::string(" Declare it in values.")));
            }
        } else {
            record(std::string("text"), "shows {" + key + "} twice. Each value appears once.");
        }
    }

    // Warns about text like "{level}%" when level is a percent value. The two quick tests skip the
    // loop when the text has no percent sign or no placeholder.
    if (!placeholders.empty() && text->find('%') != std::string::npos) {
        for (const std::string& key : placeholders) {
            const CustomModuleValue* v = findValue(kept, key);
            if (v && std::holds_alternative<CustomModuleValue::Percent>(v->kind) &&
                text->find("{" + key + "}%") != std::string::npos)
                warn(std::string("text"), "writes % after {" + key + "}; a percent value already shows its % sign.");
        }
    }
    // Returned even if errors were recorded above, so that the rules can be checked against the
    // values that did read; parse withholds the manifest in that case.
    return CustomModuleDescription{*text, std::move(ordered)};
}

// MARK: - Value declarations

std::optional<CustomModuleValue> ManifestParser::readValue(const Json& value, const std::string& key) {
    // path_ already holds "description", so a finding for the key limit is located at
    // "description.values.limit".
    const std::string at = "values." + key;
    if (!value.is_object()) {
        record(at, "must be an object with a kind: { \"kind\": \"duration\", \"default\": 60 }.");
        return std::nullopt;
    }
    const Json* kind = member(value, "kind");
    const auto& kinds = CustomModuleValue::kindNames();
    // The kind decides which fields are allowed, so nothing further can be checked without it.
    if (!kind || !kind->is_string()) {
        record(at, "needs \"kind\": one of " + quotedList(kinds) + ".");
        return std::nullopt;
    }
    const std::string kindText = kind->get<std::string>();
    if (std::find(kinds.begin(), kinds.end(), kindText) == kinds.end()) {
        record(at + ".kind", q(kindText) + " is not a value kind." + didYouMean(closest(kindText, kinds)) +
                                 " Kinds: " + quotedList(kinds) + ".");
        return std::nullopt;
    }

    if (kindText == "duration" || kindText == "minutes" || kindText == "percent") {
        // Unknown and absent fields are reported first; numericBounds then decides whether the
        // value is usable.
        checkKeys(value, {"kind", "default", "min", "max"}, {"kind", "default"}, at);
        std::optional<Bounds> b;
        // The first pair of numbers is the widest range a file may set, the second the range used
        // when min or max is absent. They differ for minutes: a default of 180 without a max is
        // refused as outside 1 to 120, but is accepted with "max": 240.
        if (kindText == "duration") b = numericBounds(value, 15, 720, 15, 720, "minutes", kindText, at);
        else if (kindText == "minutes") b = numericBounds(value, 1, 720, 1, 120, "minutes", kindText, at);
        else b = numericBounds(value, 1, 100, 5, 95, "percent", kindText, at);
        if (!b) return std::nullopt;
        if (kindText == "duration") return CustomModuleValue{key, CustomModuleValue::Duration{b->defaultValue, b->min, b->max}};
        if (kindText == "minutes") return CustomModuleValue{key, CustomModuleValue::Minutes{b->defaultValue, b->min, b->max}};
        return CustomModuleValue{key, CustomModuleValue::Percent{b->defaultValue, b->min, b->max}};
    }

    if (kindText == "number") {
        checkKeys(value, {"kind", "default", "min", "max", "step", "unit", "unitPlural"},
                  {"kind", "default", "max", "unit"}, at);
        int64_t step = 1;
        if (const Json* s = member(value, "step")) {
            auto n = wholeNumber(*s, at + ".step");
            // An unreadable step was already recorded; 1 lets the remaining checks go on.
            step = n ? *n : 1;
        }
        const auto wordMax = ModuleLimits::choiceWordLength;
        // The fallback keeps the reading going after a bad or absent unit, which has been reported
        // as an error by then.
        std::string unit = textField(member(value, "unit"), at + ".unit", 1, wordMax).value_or("");
        // The plural starts as the singular and is replaced just by a usable unitPlural.
        std::string unitPlural = unit;
        if (const Json* p = member(value, "unitPlural"))
            if (auto text = textField(p, at + ".unitPlural", 1, wordMax)) unitPlural = *text;
        // "max" is required for this kind, so the fallback of 100 serves merely to continue after
        // it was reported absent or unreadable.
        auto b = numericBounds(value, 0, 10000, 0, 100, "", kindText, at);
        if (!b) return std::nullopt;
        // One step may span the whole range but not more: with min 0 and max 10, a step of 10
        // passes and 20 is refused.
        if (step < 1 || step > b->max - b->min)
            record(at + ".step", "must be at least 1 and at most max minus min.");
        if (step < 1) step = 1;
        return CustomModuleValue{key, CustomModuleValue::Number{b->defaultValue, b->min, b->max, step, unit, unitPlural}};
    }

    if (kindText == "choice") {
        checkKeys(value, {"kind", "options", "default"}, {"kind", "options"}, at);
        const Json* options = member(value, "options");
        // The size is tested before options[0] and options[1] are read.
        if (!options || !options->is_array() || options->size() != 2) {
            record(at + ".options", "must be exactly two words: [\"on battery\", \"always\"].");
            return std::nullopt;
        }
        const auto wordMax = ModuleLimits::choiceWordLength;
        // Both words are read before either is tested, so problems in both are reported.
        auto first = textField(&(*options)[0], at + ".options[0]", 1, wordMax);
        auto second = textField(&(*options)[1], at + ".options[1]", 1, wordMax);
        if (!first || !second) return std::nullopt;
        if (*first == *second) record(at + ".options", "has the same word twice.");
        // Without a default the first option applies. The file may give the default as one of the
        // words or as 0 or 1; it is stored as an index in either form.
        int64_t index = 0;
        if (const Json* d = member(value, "default")) {
            if (d->is_string()) {
                const std::string& word = d->get_ref<const std::string&>();
                if (word == *first) index = 0;
                else if (word == *second) index = 1;
                else record(at + ".default", q(word) + " is not one of the options.");
            } else if (auto n = wholeNumber(*d, at + ".default")) {
                if (*n == 0 || *n == 1) index = *n;
                else record(at + ".default", "must be 0, 1 or one of the options.");
            }
        }
        return CustomModuleValue{key, CustomModuleValue::Choice{{*first, *second}, index}};
    }

    // apps
    checkKeys(value, {"kind", "default"}, {"kind"}, at);
    // Reached for "apps", the one kind left after the checks above. Without a default, or with an
    // empty list, the value is valid and starts with no apps.
    std::vector<std::string> ids;
    if (const Json* d = member(value, "default")) {
        if (!d->is_array()) {
            record(at + ".default", "must be a list of bundle identifiers, or [] to let the user pick.");
        } else {
            for (std::size_t j = 0; j < d->size(); ++j) {
                const std::string itemPath = at + ".default[" + std::to_string(j) + "]";
                auto text = textField(&(*d)[j], itemPath, 3, 155);
                // A bad entry is reported and skipped, so the others are still checked.
                if (!text) continue;
                if (isBundleID(*text))
                    ids.push_back(*text);
                else
                    record(itemPath, q(*text) + " is not a bundle identifier (\"com.apple.FinalCut\"). Find it "
                                                     "with: mdls -name kMDItemCFBundleIdentifier "
                                                     "/Applications/<App>.app");
            }
            // Counts the identifiers that were accepted, not the entries of the list.
            if (static_cast<int64_t>(ids.size()) > ModuleLimits::appCount)
                record(at + ".default", "lists more than " + std::to_string(ModuleLimits::appCount) + " apps.");
        }
    }
    return CustomModuleValue{key, CustomModuleValue::Apps{ids}};
}

// Reads min, max and default for one value and returns them with lowest <= min < max <= highest
// and min <= default <= max, or nothing after recording the first rule broken. absentMin and
// absentMax apply when the file leaves a bound out.
std::optional<ManifestParser::Bounds> ManifestParser::numericBounds(const Json& object, int64_t lowest,
                                                                    int64_t highest, int64_t absentMin,
                                                                    int64_t absentMax, const std::string& unitWord,
                                                                    const std::string& kindName,
                                                                    const std::string& valuePath) {
    int64_t min = absentMin, max = absentMax;
    // An unreadable bound is recorded by wholeNumber and the fallback stays in place, so the
    // default can still be checked.
    if (const Json* m = member(object, "min"))
        if (auto n = wholeNumber(*m, valuePath + ".min")) min = *n;
    if (const Json* m = member(object, "max"))
        if (auto n = wholeNumber(*m, valuePath + ".max")) max = *n;
    const Json* d = member(object, "default");
    if (!d) {
        record(valuePath, "needs a \"default\" (" + (unitWord.empty() ? std::string("a whole number")
                                                                      : "whole " + unitWord) + ").");
        return std::nullopt;
    }
    // Avoids wholeNumber, which refuses large numbers as not whole. A default of 5000000 gets
    // through here and is then reported more usefully, as outside the range.
    if (!isWholeJson(*d)) {
        record(valuePath + ".default", "must be a whole number" + (unitWord.empty() ? "" : " of " + unitWord) +
                                           ", like " + (kindName == "duration" ? "180 for 3 hours" : "20") + ".");
        return std::nullopt;
    }
    int64_t def = clampedInteger(*d);
    // The bounds are checked before the default, since a message about the default makes no sense
    // for an impossible range. Equal bounds are refused too: a duration with just "min": 720 meets
    // the fallback max of 720 and fails.
    if (min < lowest || max > highest || max < lowest || min > highest || min >= max) {
        record(valuePath, "min and max must be " + std::to_string(lowest) + " to " + std::to_string(highest) +
                              (unitWord.empty() ? "" : " " + unitWord) + ", min below max.");
        return std::nullopt;
    }
    if (def < min || def > max) {
        record(valuePath + ".default", std::to_string(def) + " is outside " + std::to_string(min) + " to " +
                                           std::to_string(max) + ".");
        return std::nullopt;
    }
    return Bounds{def, min, max};
}

// MARK: - Rules

std::optional<CustomModuleRule> ManifestParser::readRule(const Json& value, const Values& values) {
    // Reads one rule of either kind, telling them apart by which key is present. parse has set
    // path_ to the rule, so a finding without a key points at the rule as a whole.
    if (!value.is_object()) {
        record(std::nullopt, "must be an object: { \"keepAwakeWhile\": ... } or { \"on\": \"lidClosed\", \"do\": "
                             "[...] }.");
        return std::nullopt;
    }
    // Tested first, so an object with both "keepAwakeWhile" and "on" is read as the former and its
    // "on" is reported as an unknown field.
    if (const Json* condition = member(value, "keepAwakeWhile")) {
        checkKeys(value, {"keepAwakeWhile"}, {}, std::nullopt);
        // Popped by hand further down; a return added in between would have to pop as well.
        path_.push_back("keepAwakeWhile");
        CustomModuleCondition::Ref c = readCondition(*condition, values, 1);
        std::optional<CustomModuleRule> rule;
        if (c) {
            // Searches the whole tree, so { "not": "lidClosed" } is refused like "lidClosed"
            // itself. The rule stays empty in that case.
            if (auto lid = ManifestRules::lidNameWithin(*c)) {
                record(std::nullopt, "cannot use " + q(*lid) +
                                         ": keepAwakeWhile decides before the lid closes and keeps the Mac awake "
                                         "through it. Use an \"on\" rule for lid or session moments.");
            } else {
                CustomModuleRule r;
                r.kind = CustomModuleRule::Kind::keepAwakeWhile;
                r.condition = c;
                rule = r;
            }
        }
        path_.pop_back();
        return rule;
    }
    const Json* on = member(value, "on");
    // An "on" that is not text falls through to the general message at the end.
    if (on && on->is_string()) {
        checkKeys(value, {"on", "after", "below", "when", "do"}, {"on", "do"}, std::nullopt);
        const std::string eventName = on->get<std::string>();
        const auto& names = CustomModuleEvent::names();
        std::optional<CustomModuleEvent> event;
        auto position = std::find(names.begin(), names.end(), eventName);
        if (position == names.end()) {
            record(std::string("on"), "unknown event " + q(eventName) + "." +
                                          didYouMean(closest(eventName, names)) + " Events: " + quotedList(names) +
                                          ".");
        } else {
            // Valid because CustomModuleEvent::names() lists the events in enum order; "wake" is
            // at position 6 and becomes the Kind with value 6.
            auto kind = static_cast<CustomModuleEvent::Kind>(position - names.begin());
            using K = CustomModuleEvent::Kind;
            if (kind == K::batteryBelow) {
                // "below" is optional for checkKeys, as other events do not take it, so it is
                // readNumber that reports its absence here.
                if (auto n = readNumber(member(value, "below"), std::string("below"), values, Unit::percent,
                                        "\"below\": 20"))
                    event = CustomModuleEvent{kind, *n};
            } else if (kind == K::closedFor || kind == K::sessionFor) {
                if (auto n = readNumber(member(value, "after"), std::string("after"), values, Unit::minutes,
                                        "\"after\": 60"))
                    event = CustomModuleEvent{kind, *n};
            } else {
                event = CustomModuleEvent{kind, {}};
                // checkKeys allows both fields for all "on" rules, so a stray one has to be caught
                // here.
                if (value.contains("after")) record(std::string("after"), "only goes with \"closedFor\" or \"sessionFor\".");
                if (value.contains("below")) record(std::string("below"), "only goes with \"batteryBelow\".");
            }
        }
        // Null if the rule has no "when" and also if its condition failed; the second case has
        // recorded an error, so no manifest comes of it. Unlike keepAwakeWhile, lid and session
        // conditions are accepted here.
        CustomModuleCondition::Ref when;
        if (const Json* w = member(value, "when")) {
            path_.push_back("when");
            when = readCondition(*w, values, 1);
            path_.pop_back();
        }
        std::vector<CustomModuleAction> actions;
        if (const Json* d = member(value, "do")) {
            // Pointers, not a copy: copying a deeply nested value would recurse.
            std::vector<const Json*> list;
            // "do" may be a list or a single action. Both become a list of pointers into the
            // document, which outlives this call.
            if (d->is_array())
                for (const Json& item : *d) list.push_back(&item);
            else
                list.push_back(d);
            // Empty and overlong lists are errors, but the actions present are still read for
            // their own findings.
            if (list.empty() || static_cast<int64_t>(list.size()) > ModuleLimits::actionCount.upper)
                record(std::string("do"), "needs 1 to " + std::to_string(ModuleLimits::actionCount.upper) + " actions.");
            for (std::size_t j = 0; j < list.size(); ++j) {
                // A single action written without a list is also located as "do[0]".
                path_.push_back("do[" + std::to_string(j) + "]");
                if (auto a = readAction(*list[j])) actions.push_back(std::move(*a));
                path_.pop_back();
            }
        }
        // Left until now so that problems in "when" and "do" are reported even if the event is
        // unknown.
        if (!event) return std::nullopt;
        CustomModuleRule r;
        r.kind = CustomModuleRule::Kind::on;
        r.event = *event;
        r.when = when;
        r.actions = std::move(actions);
        return r;
    }
    // Takes the first key that resembles one of the two, so "KeepAwakeWhile" is answered with the
    // right spelling.
    std::optional<std::string> suggestion;
    for (auto it = value.begin(); it != value.end() && !suggestion; ++it)
        suggestion = closest(it.key(), {"keepAwakeWhile", "on"});
    record(std::nullopt, "needs \"keepAwakeWhile\" or \"on\"." + didYouMean(suggestion));
    return std::nullopt;
}

// Reads a threshold written as a number or as the key of a value of a fitting kind. The key
// parameter says where to report; without it the finding points at the current path, as conditions
// need.
std::optional<CustomModuleNumber> ManifestParser::readNumber(const Json* value, const std::optional<std::string>& key,
                                                             const Values& values, Unit unit,
                                                             const std::string& example) {
    if (!value) {
        record(key, "is missing (" + example + ", or the key of a value).");
        return std::nullopt;
    }
    if (!value->is_string()) {
        auto n = wholeNumber(*value, key);
        if (!n) return std::nullopt;
        // Limits are inclusive: 1 to 1440 minutes, which is a full day, or 1 to 99 percent.
        if (unit == Unit::minutes) {
            if (*n >= 1 && *n <= 1440) return CustomModuleNumber::ofLiteral(*n);
            record(key, std::to_string(*n) + " must be 1 to 1440 (minutes).");
        } else {
            if (*n >= 1 && *n <= 99) return CustomModuleNumber::ofLiteral(*n);
            record(key, std::to_string(*n) + " must be 1 to 99 (percent).");
        }
        return std::nullopt;
    }
    // Text is always taken as a key, so "20" in quotes is looked up as a value and not read as the
    // number 20.
    const std::string s = value->get<std::string>();
    if (const CustomModuleValue* v = findValue(values, s)) {
        if (unit == Unit::minutes) {
            // Stores the key, not the value's default, so the manifest keeps the link to the
            // value. Duration and minutes values both fit here; a value of kind number fits
            // neither unit.
            if (CustomModuleValue::isTime(v->kind)) return CustomModuleNumber::ofValue(s);
            record(key, q(s) + " is a " + kindName(*v) + " value; this needs a duration or minutes value.");
        } else {
            if (std::holds_alternative<CustomModuleValue::Percent>(v->kind)) return CustomModuleNumber::ofValue(s);
            record(key, q(s) + " is a " + kindName(*v) + " value; this needs a percent value.");
        }
        return std::nullopt;
    }
    record(key, q(s) + " is not a value in the description." + didYouMean(closest(s, valueKeys(values))));
    return std::nullopt;
}

std::optional<CustomModuleAction> ManifestParser::readAction(const Json& value) {
    // Requiring exactly one key makes begin() below valid and leaves no doubt about which action
    // is meant.
    if (!value.is_object() || value.size() != 1) {
        record(std::nullopt, "must be one action: { \"endSession\": \"Why it ended\" } or { \"notify\": \"Text\" }.");
        return std::nullopt;
    }
    const std::string key = value.begin().key();
    const Json& v = value.begin().value();
    if (key == "endSession") {
        // textField records its own problem, so an empty result can be passed on without another
        // finding.
        if (auto line = textField(&v, "endSession", 2, ModuleLimits::lineLength))
            return CustomModuleAction::endSession(*line);
        return std::nullopt;
    }
    if (key == "notify") {
        // The short form is just the body; the object form can add a title.
        if (v.is_string()) {
            if (auto body = textField(&v, "notify", 2, ModuleLimits::notifyBodyLength))
                return CustomModuleAction::notify(std::nullopt, *body);
            return std::nullopt;
        }
        if (v.is_object()) {
            checkKeys(v, {"title", "body"}, {"body"}, std::string("notify"));
            // An absent title is allowed and stays empty. A faulty one is also dropped from the
            // action, but its error keeps the manifest from being returned.
            auto title = textField(member(v, "title"), "notify.title", 2, ModuleLimits::notifyTitleLength);
            auto body = textField(member(v, "body"), "notify.body", 2, ModuleLimits::notifyBodyLength);
            if (!body) return std::nullopt;
            return CustomModuleAction::notify(title, *body);
        }
        record(std::string("notify"), "needs the text: { \"notify\": \"Your render finished\" } or { \"notify\": { "
                                      "\"title\": ..., \"body\": ... } }.");
        return std::nullopt;
    }
    // A new action needs its own branch above as well as its name in this list, or it would be
    // suggested and then refused.
    const auto& names = CustomModuleAction::names();
    record(std::nullopt, "unknown action " + q(key) + "." + didYouMean(closest(key, names)) + " Actions: " +
                             quotedList(names) + ".");
    return std::nullopt;
}

// MARK: - Conditions

CustomModuleCondition::Ref ManifestParser::readCondition(const Json& value, const Values& values, int level) {
    using K = CustomModuleCondition::Kind;
    // The five conditions that take no argument. All others must be written as an object with a
    // value.
    static const std::vector<std::pair<std::string, K>> plainNames{
        {"onCharger", K::onCharger}, {"onBattery", K::onBattery}, {"externalDisplay", K::externalDisplay},
        {"lidClosed", K::lidClosed}, {"sessionActive", K::sessionActive}};
    auto plainKind = [&](const std::string& name) -> std::optional<K> {
        for (const auto& [n, k] : plainNames)
            if (n == name) return k;
        return std::nullopt;
    };
    const auto& names = CustomModuleCondition::names();
    // Wraps a finished condition in a shared const pointer; later code cannot modify it through
    // that reference, so set all fields first.
    auto make = [](CustomModuleCondition c) { return std::make_shared<const CustomModuleCondition>(std::move(c)); };

    // Checked before anything else, which bounds the recursion on deeply nested input. Rules start
    // at level 1, and "all", "any" and "not" each add one.
    if (level > ModuleLimits::conditionDepth) {
        record(std::nullopt, "nests conditions too deeply; keep at most " +
                                 std::to_string(ModuleLimits::conditionDepth) + " levels.");
        return nullptr;
    }
    if (value.is_string()) {
        const std::string name = value.get<std::string>();
        if (auto k = plainKind(name)) return make(CustomModuleCondition::plain(*k));
        // The name exists but needs an argument, so "timeBetween" alone gets a different message
        // from a word that is unknown.
        if (std::find(names.begin(), names.end(), name) != names.end()) {
            record(std::nullopt, q(name) + " needs a value: { " + q(name) + ": ... }.");
            return nullptr;
        }
        record(std::nullopt, "unknown condition " + q(name) + "." + ManifestRules::conditionSuggestion(name) +
                                 " Conditions: " + quotedList(names) + ".");
        return nullptr;
    }
    // One condition per object, so that combining several has to be spelled out with "all" or
    // "any".
    if (!value.is_object() || value.size() != 1) {
        record(std::nullopt, "must be a condition name (\"onCharger\") or an object with one condition ({ "
                             "\"appRunning\": \"apps\" }).");
        return nullptr;
    }
    const std::string k = value.begin().key();
    const Json& v = value.begin().value();
    path_.push_back(k);
    // Removes the name from the path on each of the many returns below. Nested pushes must be
    // undone before then, because it pops whatever is last.
    struct Pop {
        std::vector<std::string>& p;
        ~Pop() { p.pop_back(); }
    } pop{path_};

    if (auto plain = plainKind(k)) {
        // { "onCharger": true } is accepted as the same as "onCharger". With false it is refused,
        // and the message offers "not" for the opposite.
        if (v.is_boolean() && v.get<bool>()) return make(CustomModuleCondition::plain(*plain));
        record(std::nullopt, "write it as " + q(k) + ", or use { \"not\": " + q(k) + " } for the opposite.");
        return nullptr;
    }
    if (k == "appRunning") {
        CustomModuleCondition c = CustomModuleCondition::plain(K::appRunning);
        if (v.is_string()) {
            const std::string s = v.get<std::string>();
            // A value key is tried before a bundle identifier. The two cannot clash: a key has no
            // dots, and an identifier needs at least one.
            if (const CustomModuleValue* found = findValue(values, s)) {
                if (std::holds_alternative<CustomModuleValue::Apps>(found->kind)) {
                    c.apps = CustomModuleApps::ofValue(s);
                    return make(c);
                }
                record(std::nullopt, q(s) + " is a " + kindName(*found) + " value; appRunning needs an apps value.");
                return nullptr;
            }
            if (isBundleID(s)) {
                c.apps = CustomModuleApps::ofBundleIDs({s});
                return make(c);
            }
            record(std::nullopt, q(s) + " is not an apps value in the description, nor a bundle identifier.");
            return nullptr;
        }
        // Tests the size first, so an empty or overlong list falls to the message below without
        // its entries being checked.
        if (v.is_array() && !v.empty() && static_cast<int64_t>(v.size()) <= ModuleLimits::appCount) {
            std::vector<std::string> ids;
            for (const Json& item : v) {
                // One bad entry refuses the whole condition, as dropping it would quietly change
                // which apps the rule watches.
                if (!item.is_string() || !isBundleID(item.get_ref<const std::string&>())) {
                    record(std::nullopt, "lists something that is not a bundle identifier (\"com.apple.FinalCut\").");
                    return nullptr;
                }
                ids.push_back(item.get<std::string>());
            }
            c.apps = CustomModuleApps::ofBundleIDs(ids);
            return make(c);
        }
        record(std::nullopt, "needs the key of an apps value, or a list of 1 to " +
                                 std::to_string(ModuleLimits::appCount) + " bundle identifiers.");
        return nullptr;
    }
    if (k == "batteryAbove" || k == "batteryBelow") {
        // No key is passed, because path_ already ends with the condition's name.
        auto n = readNumber(&v, std::nullopt, values, Unit::percent, "{ " + q(k) + ": 50 }");
        if (!n) return nullptr;
        CustomModuleCondition c = CustomModuleCondition::plain(k == "batteryAbove" ? K::batteryAbove : K::batteryBelow);
        c.number = *n;
        return make(c);
    }
    if (k == "timeBetween") {
        std::optional<int64_t> start, end;
        // The type and size tests must precede the reads of v[0] and v[1].
        if (v.is_array() && v.size() == 2 && v[0].is_string() && v[1].is_string()) {
            // Times become minutes after midnight: "09:00" is 540 and "17:30" is 1050. A start
            // later than the end is not refused.
            start = ManifestRules::timeOfDay(v[0].get_ref<const std::string&>());
            end = ManifestRules::timeOfDay(v[1].get_ref<const std::string&>());
        }
        if (!start || !end) {
            record(std::nullopt, "needs two 24-hour times: [\"09:00\", \"17:30\"].");
            return nullptr;
        }
        // An error, yet the condition is still returned, so the rest of the rule gets checked.
        if (*start == *end) record(std::nullopt, "start and end are the same time.");
        CustomModuleCondition c = CustomModuleCondition::plain(K::timeBetween);
        c.start = *start;
        c.end = *end;
        return make(c);
    }
    if (k == "choiceIs") {
        if (!v.is_object() || v.size() != 1) {
            record(std::nullopt, "needs { \"<choice key>\": \"<one of its words>\" }.");
            return nullptr;
        }
        const std::string key = v.begin().key();
        const Json& word = v.begin().value();
        const CustomModuleValue* found = findValue(values, key);
        // Null both when the key is unknown and when the value is of another kind; the two cases
        // share one message.
        const auto* choice = found ? std::get_if<CustomModuleValue::Choice>(&found->kind) : nullptr;
        if (!choice) {
            record(std::nullopt, q(key) + " is not a choice value in the description.");
            return nullptr;
        }
        // The word is matched exactly against the options; 0 and 1 are accepted as positions.
        // Anything else leaves the index empty, and the message lists the allowed words.
        std::optional<int64_t> index;
        if (word.is_string()) {
            for (std::size_t i = 0; i < choice->options.size(); ++i)
                if (choice->options[i] == word.get_ref<const std::string&>()) {
                    index = static_cast<int64_t>(i);
                    break;
                }
        } else if (double d = 0; isWholeJson(word, &d) && (d == 0 || d == 1)) {
            index = static_cast<int64_t>(d);
        }
        if (!index) {
            record(std::nullopt, q(key) + " can only be " + quotedList(choice->options) + ".");
            return nullptr;
        }
        CustomModuleCondition c = CustomModuleCondition::plain(K::choiceIs);
        c.key = key;
        c.index = *index;
        return make(c);
    }
    if (k == "all" || k == "any") {
        // The size is limited per list, while the depth check at the top limits nesting.
        if (!v.is_array() || v.empty() || v.size() > 8) {
            record(std::nullopt, "needs a list of 1 to 8 conditions.");
            return nullptr;
        }
        CustomModuleCondition c = CustomModuleCondition::plain(k == "all" ? K::all : K::any);
        // Reading continues after a failed member so that the others report their problems too,
        // but the group is then refused: leaving one out would change what the rule means.
        bool ok = true;
        for (std::size_t j = 0; j < v.size(); ++j) {
            // Kept as a part of its own; describe removes the dot before it, so the location reads
            // "all[1]".
            path_.push_back("[" + std::to_string(j) + "]");
            auto member = readCondition(v[j], values, level + 1);
            path_.pop_back();
            if (member) c.members.push_back(member);
            else ok = false;
        }
        return ok ? make(c) : nullptr;
    }
    if (k == "not") {
        auto inner = readCondition(v, values, level + 1);
        if (!inner) return nullptr;
        CustomModuleCondition c = CustomModuleCondition::plain(K::not_);
        // Exactly one member, as the code that walks the tree handles "not" through the same list
        // as "all" and "any".
        c.members.push_back(inner);
        return make(c);
    }
    record(std::nullopt, "unknown condition " + q(k) + "." + ManifestRules::conditionSuggestion(k) +
                             " Conditions: " + quotedList(names) + ".");
    return nullptr;
}

// MARK: - Rule helpers

namespace ManifestRules {

// Converts a 24-hour time to minutes after midnight, 0 to 1439. The hour may have one digit, the
// minute needs two: "9:05" gives 545, while "9:5", "24:00" and "9" give nothing.
std::optional<int64_t> timeOfDay(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Runs one step past the end so that the last piece is closed like the others; the size test
    // comes first and keeps text[i] from being read there.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ':') {
            if (i > start) pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (pieces.size() != 2) return std::nullopt;
    auto integer = [](std::string_view s) -> std::optional<int64_t> {
        std::size_t i = 0;
        bool negative = false;
        if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
            negative = s[0] == '-';
            i = 1;
        }
        if (i >= s.size()) return std::nullopt;
        int64_t n = 0;
        for (; i < s.size(); ++i) {
            if (s[i] < '0' || s[i] > '9') return std::nullopt;
            // Stops long digit strings well before n could overflow; such a number is far out of
            // range for a time anyway.
            if (n > 100000) return std::nullopt;
            n = n * 10 + (s[i] - '0');
        }
        return negative ? -n : n;
    };
    auto hour = integer(pieces[0]);
    if (!hour || *hour < 0 || *hour > 23) return std::nullopt;
    // Checked on the text, since the number alone cannot tell "5" from "05".
    if (pieces[1].size() != 2) return std::nullopt;
    auto minute = integer(pieces[1]);
    if (!minute || *minute < 0 || *minute > 59) return std::nullopt;
    return *hour * 60 + *minute;
}

// Searches depth first and returns the first lid or session condition, or nothing. The name goes
// into the error message of the calling rule.
std::optional<std::string> lidNameWithin(const CustomModuleCondition& c) {
    using K = CustomModuleCondition::Kind;
    switch (c.kind) {
    case K::lidClosed: return std::string("lidClosed");
    case K::sessionActive: return std::string("sessionActive");
    case K::all:
    case K::any:
    case K::not_:
        for (const auto& m : c.members)
            if (m)
                if (auto found = lidNameWithin(*m)) return found;
        return std::nullopt;
    default: return std::nullopt;
    }
}

// Collects the keys of the values a condition refers to. Literal numbers and written-out bundle
// identifiers add none, and a key used twice appears twice; parse gathers the results in a set.
std::vector<std::string> keysOf(const CustomModuleCondition& c) {
    using K = CustomModuleCondition::Kind;
    std::vector<std::string> keys;
    switch (c.kind) {
    case K::appRunning:
        if (c.apps.type == CustomModuleApps::Type::value) keys.push_back(c.apps.key);
        break;
    case K::batteryAbove:
    case K::batteryBelow:
        if (c.number.type == CustomModuleNumber::Type::value) keys.push_back(c.number.key);
        break;
    case K::choiceIs: keys.push_back(c.key); break;
    case K::all:
    case K::any:
    case K::not_:
        for (const auto& m : c.members)
            if (m)
                for (auto& k : keysOf(*m)) keys.push_back(k);
        break;
    default: break;
    }
    return keys;
}

// Lists the values a rule depends on: the condition of a keepAwakeWhile rule, or the event's
// threshold and the "when" of an "on" rule. Action texts are not searched, so a key mentioned just
// in a notification does not count as used.
std::vector<std::string> keysUsed(const CustomModuleRule& rule) {
    std::vector<std::string> keys;
    if (rule.kind == CustomModuleRule::Kind::keepAwakeWhile) {
        if (rule.condition) keys = keysOf(*rule.condition);
        return keys;
    }
    // number() is empty for events without a threshold, so a default numberValue is not examined
    // for them.
    if (auto n = rule.event.number(); n && n->type == CustomModuleNumber::Type::value) keys.push_back(n->key);
    if (rule.when)
        for (auto& k : keysOf(*rule.when)) keys.push_back(k);
    return keys;
}

std::string conditionSuggestion(std::string_view word) {
    const auto& synonyms = CustomModuleCondition::synonyms();
    std::optional<std::string> name;
    // Synonyms go before spelling because a near spelling can mislead: "or" is two edits from
    // "not", but the table rightly gives "any".
    if (auto it = synonyms.find(std::string(word)); it != synonyms.end()) {
        name = it->second;
    } else {
        std::string lower = QuillModuleText::lowercased(word);
        // The map is case-sensitive, so this second look ignores case: "PluggedIn" still leads to
        // "onCharger".
        for (const auto& [written, meant] : synonyms)
            if (QuillModuleText::lowercased(written) == lower) {
                name = meant;
                break;
            }
        if (!name) name = ManifestParser::closest(word, CustomModuleCondition::names());
    }
    return name ? " Did you mean " + q(*name) + "?" : std::string();
}

}  // namespace ManifestRules
