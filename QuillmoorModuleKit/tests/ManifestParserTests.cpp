/*
 * Checks the manifest parser mostly through the exact text of its findings. The cases derive from
 * one clean base manifest: helpers patch it, swap its description or rules, and hand the resulting
 * JSON text to a parameterized test that looks for one expected line. The plain tests after the
 * tables cover what a single message can't show, such as the order of findings, the size limit,
 * deep nesting, accepted variants and the model that results. Since messages are compared word for
 * word, a change of wording in the parser has to be made here too.
 */
#include <gtest/gtest.h>

#include "QuillmoorModuleKit/Text/UnicodeText.h"

#include <nlohmann/json.hpp>

#include "QuillmoorModuleKit/Manifest/ManifestParser.h"

namespace {

// Parses without a finding, so whatever a case reports comes from its change. Each declared value
// is both shown in the text and used by a rule; dropping either use brings a finding of its own.
const char* kBase = R"({
  "format": 1,
  "id": "render-watch",
  "name": "Render Watch",
  "tagline": "Keeps a closed Mac working while renders run.",
  "keywords": ["render"],
  "description": {
    "text": "While {apps} runs, Quillmoor keeps your Mac awake for up to {limit}.",
    "values": {
      "apps": { "kind": "apps", "default": [] },
      "limit": { "kind": "duration", "default": 120 }
    }
  },
  "rules": [
    { "keepAwakeWhile": { "appRunning": "apps" } },
    { "on": "closedFor", "after": "limit", "do": [{ "endSession": "Render time limit reached" }] }
  ]
})";

// The base manifest with a JSON merge patch applied (null removes a key).
std::string patched(const std::string& patch) {
    nlohmann::json base = nlohmann::json::parse(kBase);
    // A merge patch joins objects key by key but replaces a list as a whole, which is why
    // withRules can swap all the rules. Because null means removal here, a case that needs a real
    // null in the input can't be built this way.
    base.merge_patch(nlohmann::json::parse(patch));
    // The JSON object type keeps its keys sorted, so the text handed to the parser lists fields
    // alphabetically and not in the order of kBase.
    return base.dump(2);
}

// The base with its rules replaced; the description's values stay.
std::string withRules(const std::string& rules) { return patched(R"({"rules": )" + rules + "}"); }

// A description with the given text and values, and rules that use them.
std::string withValues(const std::string& text, const std::string& values, const std::string& rules = "") {
    nlohmann::json base = nlohmann::json::parse(kBase);
    // Assigned instead of merged: the base's own values disappear, and a null inside the
    // declaration survives. The case defaultNotWholePercent depends on that, as it needs
    // "default": null to reach the parser.
    base["description"] = {{"text", text}, {"values", nlohmann::json::parse(values)}};
    // With no rules given, the base's rules stay and still name "apps" and "limit". If the new
    // values lack those keys, the result carries further findings beside the one under test.
    if (!rules.empty()) base["rules"] = nlohmann::json::parse(rules);
    return base.dump(2);
}

std::vector<std::string> texts(const std::vector<ModuleFinding>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings) out.push_back(ModuleFinding::rawValue(f.severity) + ": " + f.description());
    return out;
}

struct Case {
    const char* name;
    std::string input;
    // The place takes three forms: "module.json name:" for a field, "module.json:4:" for a line of
    // a syntax error, and "module.json:" for the input as a whole.
    std::string expected;  // "error: module.json path: message"
};

// GoogleTest finds this by argument lookup and prints the case's name; without it a failing case
// would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ParserMessage : public testing::TestWithParam<Case> {};

TEST_P(ParserMessage, IsReportedWithItsExactText) {
    const Case& c = GetParam();
    auto result = ManifestParser::parse(c.input);
    auto all = texts(result.findings);
    // Looks for the line among all findings and does not demand that it be the only one. A case
    // built by valueCase declares just "v" while the base's rules still ask for "apps" and
    // "limit", so other errors can sit beside the expected one.
    EXPECT_NE(std::find(all.begin(), all.end(), c.expected), all.end())
        << "expected: " << c.expected << "\ngot:\n" << testing::PrintToString(all);
    // Tests for a prefix: rfind with position 0 can match only at the start. For a warning nothing
    // is asserted about the manifest.
    bool error = c.expected.rfind("error", 0) == 0;
    if (error) {
        EXPECT_FALSE(result.manifest.has_value());
    }
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique
// within one table. The same name may return in another table, as notObject does, because the
// table's prefix is part of the full test name.
std::string CaseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }

// Ends in a space and no colon, so it fits findings that name a field. Findings on the whole input
// or on a line write out their prefix, since there a colon follows the file name directly.
const std::string E = "error: module.json ";
const std::string W = "warning: module.json ";
const std::string Q = "\"";

// The text in parentheses of the syntax case is the JSON library's own wording, so an update of
// that library can break it. The name in nameLength has 33 characters against a limit of 30, and
// the tagline 69 against 64, where only a warning follows. List positions count from 0, so the
// second keyword is keywords[1]. In unusedValue the rule with "limit" is gone while the text still
// shows {limit}, which leaves the value declared, visible and without effect.
INSTANTIATE_TEST_SUITE_P(TopLevel, ParserMessage, testing::Values(
    Case{"tooLarge", std::string(65537, ' '), "error: module.json: is 64 KB; the limit is 64 KB. Remove unused text."},
    Case{"syntax", "{\n  \"format\": 1,\n  \"id\": \"x\",\n  oops\n}",
         "error: module.json:4: is not valid JSON (parse error at line 4, column 3: syntax error while parsing object "
         "key - invalid literal; last read: '\"x\",<U+000A>  o'; expected string literal). Fix the syntax: quotes around "
         "every key and string, commas between items, no trailing commas, no comments."},
    Case{"list", "[]", "error: module.json: must be one JSON object: { \"format\": 1, \"id\": ..., ... }."},
    Case{"unknownWithHint", patched(R"({"nmae": "x"})"), E + "nmae: unknown field. Did you mean \"name\"?"},
    Case{"unknownWithoutHint", patched(R"({"foo": 1})"),
         E + "foo: unknown field. Allowed: \"format\", \"id\", \"name\", \"tagline\", \"keywords\", \"description\", \"rules\"."},
    Case{"missing", patched(R"({"name": null})"), E + "name: is missing."},
    Case{"formatNotWhole", patched(R"({"format": "1"})"), E + "format: must be a whole number."},
    Case{"formatTrue", patched(R"({"format": true})"), E + "format: must be a whole number."},
    Case{"formatHuge", patched(R"({"format": 1000000})"), E + "format: must be a whole number."},
    Case{"formatTwo", patched(R"({"format": 2})"), E + "format: is 2; this Quillmoor reads format 1. Set \"format\": 1."},
    Case{"idNotText", patched(R"({"id": 7})"), E + "id: must be text in quotes."},
    Case{"idInvalid", patched(R"({"id": "render--watch"})"),
         E + "id: \"render--watch\" is not a valid id. Use 2 to 40 lowercase letters, digits and hyphens, starting with a letter (\"render-watch\")."},
    Case{"nameNotText", patched(R"({"name": null, "tagline": 5})"), E + "tagline: must be text in quotes."},
    Case{"lineBreak", patched(R"({"name": "Render\nWatch"})"), E + "name: has a line break or control character. Keep it on one line."},
    Case{"zeroWidthJoiner", patched("{\"name\": \"Render\u200dWatch\"}"), E + "name: has a line break or control character. Keep it on one line."},
    Case{"nameLength", patched(R"({"name": "Render Watch That Is Far Too Long"})"), E + "name: is 33 characters; it must be 3 to 30."},
    Case{"bang", patched(R"({"name": "Render Watch!"})"), W + "name: uses \"!\". Quillmoor's copy is calm; drop the exclamation mark."},
    Case{"lowercaseName", patched(R"({"name": "render watch"})"), W + "name: starts lowercase. Module names are Title Case (\"Render Watch\")."},
    Case{"taglineLong", patched(R"({"tagline": "Keeps a closed Mac working while renders run, all night, every night."})"),
         W + "tagline: is 69 characters; the card fits about 64. Shorten it."},
    Case{"keywordsNotList", patched(R"({"keywords": "render"})"), E + "keywords: must be a list of words: [\"render\", \"export\"]."},
    Case{"keywordsCount", patched(R"({"keywords": ["a","b","c","d","e","f","g","h","i","j","k","l","m"]})"), E + "keywords: has 13 words; keep at most 12."},
    Case{"keywordLength", patched(R"({"keywords": ["ok", "abcdefghijabcdefghijabcdefghija"]})"), E + "keywords[1]: is 31 characters; it must be 1 to 30."},
    Case{"rulesNotList", patched(R"({"rules": {}})"), E + "rules: must be a list of rules."},
    Case{"rulesEmpty", patched(R"({"rules": []})"), E + "rules: is empty. A module needs at least one rule, such as { \"keepAwakeWhile\": \"onCharger\" }."},
    Case{"rulesCount", withRules(R"([{"keepAwakeWhile":{"appRunning":"apps"}},{"keepAwakeWhile":"onCharger"},{"keepAwakeWhile":"onCharger"},
        {"keepAwakeWhile":"onCharger"},{"keepAwakeWhile":"onCharger"},{"keepAwakeWhile":"onCharger"},{"keepAwakeWhile":"onCharger"},
        {"keepAwakeWhile":"onCharger"},{"keepAwakeWhile":"onCharger"},{"keepAwakeWhile":"onCharger"},{"keepAwakeWhile":"onCharger"},
        {"keepAwakeWhile":"onCharger"},{"on":"closedFor","after":"limit","do":{"endSession":"Done now"}}])"),
         E + "rules: has 13 rules; the limit is 12."},
    Case{"unusedValue", withRules(R"([{"keepAwakeWhile": {"appRunning": "apps"}}])"),
         W + "description.values.limit: is never used by a rule, so changing it does nothing. Use it in a rule or remove it."}), CaseName);

// These cases tie the text to its values in both directions: a declared key must appear in the
// text, a shown key must be declared, and none may appear twice. In stringWithPlaceholder the
// description is first removed, then the opening brace of the dumped text is replaced by a brace
// plus a plain string description, so the rest of the object follows unchanged.
INSTANTIATE_TEST_SUITE_P(Description, ParserMessage, testing::Values(
    Case{"wrongType", patched(R"({"description": 5})"),
         E + "description: must be a sentence, or { \"text\": \"... {limit} ...\", \"values\": { \"limit\": { ... } } }."},
    Case{"stringWithPlaceholder", patched(R"({"description": null})").replace(0, 1, R"({"description": "Ends the session after {limit} of closed lid.",)"),
         E + "description: uses {placeholders} but declares no values. Use { \"text\": ..., \"values\": { ... } }."},
    Case{"textLength", withValues("Too short", "{}"), E + "description.text: is 9 characters; it must be 20 to 480."},
    Case{"valuesNotObject", withValues("While {apps} runs, keep the Mac awake.", "[]"),
         E + "description.values: must be an object of values by key: { \"limit\": { \"kind\": \"duration\", \"default\": 60 } }."},
    Case{"valuesCount", withValues("Shows {a} {b} {c} {d} {e} {f} {g} here.",
         R"({"a":{"kind":"apps"},"b":{"kind":"apps"},"c":{"kind":"apps"},"d":{"kind":"apps"},"e":{"kind":"apps"},"f":{"kind":"apps"},"g":{"kind":"apps"}})"),
         E + "description.values: has 7 values; keep at most 6."},
    Case{"invalidKey", withValues("While {apps} runs, keep the Mac awake.", R"({"apps":{"kind":"apps"},"2x":{"kind":"apps"}})"),
         E + "description.values: key \"2x\" is not valid. Use letters, digits and underscores, starting with a letter."},
    Case{"declaredNotShown", withValues("While {apps} runs, keep the Mac awake.", R"({"apps":{"kind":"apps"},"limit":{"kind":"duration","default":60}})"),
         E + "description.values.limit: is declared but the text never shows it. Put {limit} in the text where the value reads, or remove it."},
    Case{"shownNotDeclaredHint", withValues("While {app} runs, keep the Mac awake.", R"({"apps":{"kind":"apps"}})"),
         E + "description.text: shows {app} but values has no \"app\". Did you mean {apps}?"},
    Case{"shownNotDeclared", withValues("While {zzzzzz} runs, keep the Mac awake.", R"({})"),
         E + "description.text: shows {zzzzzz} but values has no \"zzzzzz\". Declare it in values."},
    Case{"shownTwice", withValues("While {apps} runs, {apps} keeps going.", R"({"apps":{"kind":"apps"}})"),
         E + "description.text: shows {apps} twice. Each value appears once."},
    Case{"percentSign", withValues("Below {level}% the Mac sleeps normally.", R"({"level":{"kind":"percent","default":20}})",
                                   R"([{"on":"batteryBelow","below":"level","do":{"notify":"Battery is low"}}])"),
         W + "description.text: writes % after {level}; a percent value already shows its % sign."}), CaseName);

// The sentence is within the 20 to 480 characters allowed and shows {v} once, so the text itself
// causes no finding and the declaration of v is what varies.
const std::string kText = "Uses {v} in a sentence here.";
std::string valueCase(const std::string& declaration) { return withValues(kText, R"({"v": )" + declaration + "}"); }

// Bounds left out fall back to those of the kind: a duration with only "max": 60 runs from 15 to
// 60, so its default of 90 is outside. Equal bounds are refused, as min 9 and max 9 show. The
// default 1e30 is a whole number too large for 64 bits; it is clamped to 9223372036854775807 and
// then fails the range check instead of wrapping around. Option words are compared with their
// case, so "Always" does not match "always".
INSTANTIATE_TEST_SUITE_P(Values, ParserMessage, testing::Values(
    Case{"notObject", valueCase("5"), E + "description.values.v: must be an object with a kind: { \"kind\": \"duration\", \"default\": 60 }."},
    Case{"noKind", valueCase("{}"),
         E + "description.values.v: needs \"kind\": one of \"duration\", \"minutes\", \"percent\", \"number\", \"choice\", \"apps\"."},
    Case{"unknownKind", valueCase(R"({"kind":"durations"})"),
         E + "description.values.v.kind: \"durations\" is not a value kind. Did you mean \"duration\"? Kinds: \"duration\", \"minutes\", \"percent\", \"number\", \"choice\", \"apps\"."},
    Case{"fieldOfOtherKind", valueCase(R"({"kind":"duration","default":60,"unit":"x"})"),
         E + "description.values.v.unit: unknown field. Allowed: \"kind\", \"default\", \"min\", \"max\"."},
    Case{"noDefaultDuration", valueCase(R"({"kind":"duration"})"), E + "description.values.v: needs a \"default\" (whole minutes)."},
    Case{"noDefaultPercent", valueCase(R"({"kind":"percent"})"), E + "description.values.v: needs a \"default\" (whole percent)."},
    Case{"noDefaultNumber", valueCase(R"({"kind":"number","max":5,"unit":"time"})"), E + "description.values.v: needs a \"default\" (a whole number)."},
    Case{"defaultNotWholeDuration", valueCase(R"({"kind":"duration","default":"2h"})"),
         E + "description.values.v.default: must be a whole number of minutes, like 180 for 3 hours."},
    Case{"defaultNotWholeMinutes", valueCase(R"({"kind":"minutes","default":2.5})"),
         E + "description.values.v.default: must be a whole number of minutes, like 20."},
    Case{"defaultNotWholePercent", valueCase(R"({"kind":"percent","default":null})"),
         E + "description.values.v.default: must be a whole number of percent, like 20."},
    Case{"defaultNotWholeNumber", valueCase(R"({"kind":"number","default":true,"max":5,"unit":"time"})"),
         E + "description.values.v.default: must be a whole number, like 20."},
    Case{"boundsPercent", valueCase(R"({"kind":"percent","default":20,"min":0})"),
         E + "description.values.v: min and max must be 1 to 100 percent, min below max."},
    Case{"boundsNumber", valueCase(R"({"kind":"number","default":5,"min":9,"max":9,"unit":"time"})"),
         E + "description.values.v: min and max must be 0 to 10000, min below max."},
    Case{"outsideDuration", valueCase(R"({"kind":"duration","default":10})"), E + "description.values.v.default: 10 is outside 15 to 720."},
    Case{"outsideMinutes", valueCase(R"({"kind":"minutes","default":150})"), E + "description.values.v.default: 150 is outside 1 to 120."},
    Case{"outsideWithMax", valueCase(R"({"kind":"duration","default":90,"max":60})"), E + "description.values.v.default: 90 is outside 15 to 60."},
    Case{"hugeDefault", valueCase(R"({"kind":"duration","default":1e30})"), E + "description.values.v.default: 9223372036854775807 is outside 15 to 720."},
    Case{"step", valueCase(R"({"kind":"number","default":5,"max":10,"unit":"time","step":0})"),
         E + "description.values.v.step: must be at least 1 and at most max minus min."},
    Case{"noUnit", valueCase(R"({"kind":"number","default":5,"max":10})"), E + "description.values.v.unit: is missing."},
    Case{"options", valueCase(R"({"kind":"choice","options":["one"]})"),
         E + "description.values.v.options: must be exactly two words: [\"on battery\", \"always\"]."},
    Case{"optionsSame", valueCase(R"({"kind":"choice","options":["on","on"]})"), E + "description.values.v.options: has the same word twice."},
    Case{"optionLength", valueCase(R"({"kind":"choice","options":["on","abcdefghijabcdefghijabcde"]})"),
         E + "description.values.v.options[1]: is 25 characters; it must be 1 to 24."},
    Case{"choiceDefaultWord", valueCase(R"({"kind":"choice","options":["on battery","always"],"default":"Always"})"),
         E + "description.values.v.default: \"Always\" is not one of the options."},
    Case{"choiceDefaultNumber", valueCase(R"({"kind":"choice","options":["on battery","always"],"default":2})"),
         E + "description.values.v.default: must be 0, 1 or one of the options."},
    Case{"appsDefaultNotList", valueCase(R"({"kind":"apps","default":"com.apple.Xcode"})"),
         E + "description.values.v.default: must be a list of bundle identifiers, or [] to let the user pick."},
    Case{"appsNotBundle", valueCase(R"({"kind":"apps","default":["Final Cut"]})"),
         E + "description.values.v.default[0]: \"Final Cut\" is not a bundle identifier (\"com.apple.FinalCut\"). Find it with: mdls -name kMDItemCFBundleIdentifier /Applications/<App>.app"},
    Case{"appsTooMany", valueCase(R"({"kind":"apps","default":["a.a1","a.a2","a.a3","a.a4","a.a5","a.a6","a.a7","a.a8","a.a9"]})"),
         E + "description.values.v.default: lists more than 8 apps."}), CaseName);

// A lone action object counts as a list of one, which is why its path still reads do[0]. Minutes
// run to 1440, a full day, so 1441 is the first value refused. A battery threshold ends at 99,
// although a percent value may declare bounds up to 100. A number may also be the key of a value,
// and then the kind has to fit: "limit" is a duration, so it can't serve as a battery level.
INSTANTIATE_TEST_SUITE_P(Rules, ParserMessage, testing::Values(
    Case{"notObject", withRules(R"([5])"), E + "rules[0]: must be an object: { \"keepAwakeWhile\": ... } or { \"on\": \"lidClosed\", \"do\": [...] }."},
    Case{"noForm", withRules(R"([{"on": 5, "do": []}])"), E + "rules[0]: needs \"keepAwakeWhile\" or \"on\". Did you mean \"on\"?"},
    Case{"noFormNoHint", withRules(R"([{"whenever": "onCharger"}])"), E + "rules[0]: needs \"keepAwakeWhile\" or \"on\"."},
    Case{"extraKey", withRules(R"([{"keepAwakeWhile": "onCharger", "do": []}])"), E + "rules[0].do: unknown field. Allowed: \"keepAwakeWhile\"."},
    Case{"lidInKeepAwake", withRules(R"([{"keepAwakeWhile": {"any": ["onCharger", "lidClosed"]}}])"),
         E + "rules[0].keepAwakeWhile: cannot use \"lidClosed\": keepAwakeWhile decides before the lid closes and keeps the Mac awake through it. Use an \"on\" rule for lid or session moments."},
    Case{"unknownEvent", withRules(R"([{"on": "lidClose", "do": {"notify": "Closed now"}}])"),
         E + "rules[0].on: unknown event \"lidClose\". Did you mean \"lidClosed\"? Events: \"lidClosed\", \"lidOpened\", \"sessionStarted\", \"sessionEnded\", \"closedSessionStarted\", \"closedSessionEnded\", \"wake\", \"pluggedIn\", \"unplugged\", \"batteryBelow\", \"closedFor\", \"sessionFor\"."},
    Case{"afterWithoutItsEvent", withRules(R"([{"on": "lidClosed", "after": 30, "do": {"notify": "Closed now"}}])"),
         E + "rules[0].after: only goes with \"closedFor\" or \"sessionFor\"."},
    Case{"belowWithoutItsEvent", withRules(R"([{"on": "wake", "below": 30, "do": {"notify": "Awake now"}}])"),
         E + "rules[0].below: only goes with \"batteryBelow\"."},
    Case{"noActions", withRules(R"([{"on": "wake", "do": []}])"), E + "rules[0].do: needs 1 to 4 actions."},
    Case{"fiveActions", withRules(R"([{"on": "wake", "do": [{"notify":"ab"},{"notify":"ab"},{"notify":"ab"},{"notify":"ab"},{"notify":"a"}]}])"),
         E + "rules[0].do: needs 1 to 4 actions."},
    Case{"missingAfter", withRules(R"([{"on": "closedFor", "do": {"notify": "Closed now"}}])"),
         E + "rules[0].after: is missing (\"after\": 60, or the key of a value)."},
    Case{"missingBelow", withRules(R"([{"on": "batteryBelow", "do": {"notify": "Low now"}}])"),
         E + "rules[0].below: is missing (\"below\": 20, or the key of a value)."},
    Case{"minutesRange", withRules(R"([{"on": "closedFor", "after": 1441, "do": {"notify": "Closed now"}}])"),
         E + "rules[0].after: 1441 must be 1 to 1440 (minutes)."},
    Case{"percentRange", withRules(R"([{"on": "batteryBelow", "below": 100, "do": {"notify": "Low now"}}])"),
         E + "rules[0].below: 100 must be 1 to 99 (percent)."},
    Case{"minutesKind", withRules(R"([{"on": "closedFor", "after": "apps", "do": {"notify": "Closed now"}}])"),
         E + "rules[0].after: \"apps\" is a apps value; this needs a duration or minutes value."},
    Case{"percentKind", withRules(R"([{"on": "batteryBelow", "below": "limit", "do": {"notify": "Low now"}}])"),
         E + "rules[0].below: \"limit\" is a duration value; this needs a percent value."},
    Case{"numberKeyUnknown", withRules(R"([{"on": "closedFor", "after": "limt", "do": {"notify": "Closed now"}}])"),
         E + "rules[0].after: \"limt\" is not a value in the description. Did you mean \"limit\"?"},
    Case{"actionForm", withRules(R"([{"on": "wake", "do": [{"notify": "a b", "endSession": "a b"}]}])"),
         E + "rules[0].do[0]: must be one action: { \"endSession\": \"Why it ended\" } or { \"notify\": \"Text\" }."},
    Case{"notifyForm", withRules(R"([{"on": "wake", "do": {"notify": 5}}])"),
         E + "rules[0].do[0].notify: needs the text: { \"notify\": \"Your render finished\" } or { \"notify\": { \"title\": ..., \"body\": ... } }."},
    Case{"unknownAction", withRules(R"([{"on": "wake", "do": {"notfy": "Awake"}}])"),
         E + "rules[0].do[0]: unknown action \"notfy\". Did you mean \"notify\"? Actions: \"endSession\", \"notify\"."},
    Case{"notifyExtraKey", withRules(R"([{"on": "wake", "do": {"notify": {"body": "Awake now", "subtitle": "x"}}}])"),
         E + "rules[0].do[0].notify.subtitle: unknown field. Allowed: \"title\", \"body\"."},
    Case{"notifyTitle", withRules(R"([{"on": "wake", "do": {"notify": {"title": "T", "body": "Awake now"}}}])"),
         E + "rules[0].do[0].notify.title: is 1 characters; it must be 2 to 40."},
    Case{"reasonLength", withRules(R"([{"on": "wake", "do": {"endSession": "x"}}])"),
         E + "rules[0].do[0].endSession: is 1 characters; it must be 2 to 60."},
    Case{"notifyBang", withRules(R"([{"keepAwakeWhile": {"appRunning": "apps"}}, {"on": "closedFor", "after": "limit", "do": {"notify": "Done!"}}])"),
         W + "rules[1].do[0].notify: uses \"!\". Quillmoor's copy is calm; drop the exclamation mark."}), CaseName);

// Places the condition in the second rule, so its paths start with rules[1].when. The two rules
// keep using both "apps" and "limit"; otherwise the unused-value warning would spoil the inputs
// that AcceptsWhatTheRulesAllow builds with this helper.
std::string when(const std::string& condition) {
    return withRules(R"([{"keepAwakeWhile": {"appRunning": "apps"}}, {"on": "closedFor", "after": "limit", "when": )" + condition +
                     R"(, "do": {"notify": "Closed for a while"}}])");
}
// Starts with a space because it is appended to the end of a sentence, with or without a hint
// before it. A new condition name has to be added here in the order the parser lists it.
const std::string kConditions =
    " Conditions: \"appRunning\", \"onCharger\", \"onBattery\", \"batteryAbove\", \"batteryBelow\", \"externalDisplay\", "
    "\"lidClosed\", \"sessionActive\", \"timeBetween\", \"choiceIs\", \"all\", \"any\", \"not\".";

// In the depth case four nested lists around "onCharger" make five levels, one more than allowed,
// and the path names the innermost item. Hints know synonyms as well as misspellings: "charging"
// leads to "onCharger" and "OR" to "any". The times "08:00" and "8:00" are both 480 minutes, so
// they count as the same although the strings differ. A plain condition written as an object is
// refused with false, since "not" expresses the opposite.
INSTANTIATE_TEST_SUITE_P(Conditions, ParserMessage, testing::Values(
    Case{"depth", when(R"({"all": [{"all": [{"all": [{"all": ["onCharger"]}]}]}]})"),
         E + "rules[1].when.all[0].all[0].all[0].all[0]: nests conditions too deeply; keep at most 4 levels."},
    Case{"form", when(R"({"onCharger": true, "onBattery": true})"),
         E + "rules[1].when: must be a condition name (\"onCharger\") or an object with one condition ({ \"appRunning\": \"apps\" })."},
    Case{"unknownSynonym", when(R"("charging")"), E + "rules[1].when: unknown condition \"charging\". Did you mean \"onCharger\"?" + kConditions},
    Case{"unknownSynonymCase", when(R"({"OR": ["onCharger"]})"), E + "rules[1].when.OR: unknown condition \"OR\". Did you mean \"any\"?" + kConditions},
    Case{"unknownCapital", when(R"("onbattery")"), E + "rules[1].when: unknown condition \"onbattery\". Did you mean \"onBattery\"?" + kConditions},
    Case{"unknownNoHint", when(R"("zzz")"), E + "rules[1].when: unknown condition \"zzz\"." + kConditions},
    Case{"needsValue", when(R"("batteryAbove")"), E + "rules[1].when: \"batteryAbove\" needs a value: { \"batteryAbove\": ... }."},
    Case{"plainAsObject", when(R"({"onBattery": false})"), E + "rules[1].when.onBattery: write it as \"onBattery\", or use { \"not\": \"onBattery\" } for the opposite."},
    Case{"appRunningKind", when(R"({"appRunning": "limit"})"), E + "rules[1].when.appRunning: \"limit\" is a duration value; appRunning needs an apps value."},
    Case{"appRunningText", when(R"({"appRunning": "xcode"})"),
         E + "rules[1].when.appRunning: \"xcode\" is not an apps value in the description, nor a bundle identifier."},
    Case{"appRunningListSize", when(R"({"appRunning": ["a.a1","a.a2","a.a3","a.a4","a.a5","a.a6","a.a7","a.a8","a.a9"]})"),
         E + "rules[1].when.appRunning: needs the key of an apps value, or a list of 1 to 8 bundle identifiers."},
    Case{"appRunningListItem", when(R"({"appRunning": ["com.apple.Xcode", "xcode"]})"),
         E + "rules[1].when.appRunning: lists something that is not a bundle identifier (\"com.apple.FinalCut\")."},
    Case{"batteryNumber", when(R"({"batteryAbove": 0})"), E + "rules[1].when.batteryAbove: 0 must be 1 to 99 (percent)."},
    Case{"timeForm", when(R"({"timeBetween": ["8:0", "9:00"]})"), E + "rules[1].when.timeBetween: needs two 24-hour times: [\"09:00\", \"17:30\"]."},
    Case{"timeSame", when(R"({"timeBetween": ["08:00", "8:00"]})"), E + "rules[1].when.timeBetween: start and end are the same time."},
    Case{"choiceForm", when(R"({"choiceIs": "mode"})"), E + "rules[1].when.choiceIs: needs { \"<choice key>\": \"<one of its words>\" }."},
    Case{"choiceKey", when(R"({"choiceIs": {"limit": 1}})"), E + "rules[1].when.choiceIs: \"limit\" is not a choice value in the description."},
    Case{"anyEmpty", when(R"({"any": []})"), E + "rules[1].when.any: needs a list of 1 to 8 conditions."}), CaseName);

// The other tests lean on this one: if the base had a finding of its own, their results would no
// longer point to the change they make.
TEST(ManifestParser, BaseFixtureIsClean) {
    auto result = ManifestParser::parse(kBase);
    EXPECT_TRUE(result.findings.empty()) << testing::PrintToString(texts(result.findings));
    ASSERT_TRUE(result.manifest);
    EXPECT_EQ(result.manifest->description.values.size(), 2u);
    EXPECT_EQ(result.manifest->rules.size(), 2u);
}

// The options are reached by index 0 or 1, so 2 is out of range and the message lists the words
// instead of echoing the number.
TEST(ManifestParser, ChoiceWordErrorListsBothWords) {
    std::string input = withValues("Then Quillmoor {alert} you about it.", R"({"alert":{"kind":"choice","options":["tells","doesn't tell"]}})",
                                   R"([{"on": "wake", "when": {"choiceIs": {"alert": 2}}, "do": {"notify": "Awake now"}}])");
    auto all = texts(ManifestParser::parse(input).findings);
    // Compares the whole list, so it also proves that the broken rule causes no second finding,
    // such as a warning that "alert" is unused.
    EXPECT_EQ(all, std::vector<std::string>{E + "rules[0].when.choiceIs: \"alert\" can only be \"tells\", \"doesn't tell\"."});
}

TEST(ManifestParser, SizeLimitIsExact) {
    std::string exact = std::string(kBase);
    // Spaces after the object are legal JSON, so padding changes the size and nothing else. The
    // text reaches exactly 65536 bytes here and 65537 with the extra space below.
    exact.append(65536 - exact.size(), ' ');
    auto result = ManifestParser::parse(exact);
    EXPECT_TRUE(result.manifest);
    EXPECT_EQ(ManifestParser::parse(exact + " ").findings.size(), 1u);
}

// A bare 5 is valid to the JSON library, yet it is reported as a syntax error with a line, unlike
// "[]", which gets the message about one JSON object.
TEST(ManifestParser, LoneScalarIsASyntaxError) {
    auto findings = ManifestParser::parse("\n 5").findings;
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].line, 2);
    EXPECT_FALSE(findings[0].path.has_value());
    EXPECT_EQ(findings[0].description().rfind("module.json:2: is not valid JSON (", 0), 0u);
}

TEST(ManifestParser, DeeplyNestedInputIsReadWithoutRecursion) {
    // 64 KB of nesting inside the places a parser walks into.
    for (const std::string& at : {std::string(R"({"rules": [{"on": "wake", "do": )"), std::string(R"({"rules": [{"keepAwakeWhile": )"),
                                  std::string(R"({"keywords": )"), std::string(R"({"description": {"text": "x", "values": {"a": )")}) {
        // Opening and closing brackets take 60000 bytes together, which with the prefix stays
        // below the 65536 limit. A depth near 32768 would be refused for its size, and the nesting
        // would never be reached.
        const std::size_t depth = 30000;
        std::string text = at + std::string(depth, '[') + std::string(depth, ']');
        // Closes what the prefix opened, so the input stays valid JSON and is not turned away as a
        // syntax error. The values prefix opens three objects; the rules prefixes open an object,
        // a list and an object; the keywords prefix opens one object.
        text += at.find("values") != std::string::npos ? "}}}" : at.find("rules") != std::string::npos ? "}]}" : "}";
        auto result = ManifestParser::parse(text);
        // The outcome matters less than getting here at all: a reader that recursed once per
        // bracket could exhaust the stack and end the whole test run.
        EXPECT_FALSE(result.manifest);
        EXPECT_FALSE(result.findings.empty());
    }
}

TEST(ManifestParser, ASyntaxErrorQuotesInvalidBytesAsValidText) {
    // Three ways to be ill-formed: a lead byte followed by a quote instead of its continuation,
    // two bytes that never occur in UTF-8, and a lead byte at the very end of the input.
    for (const std::string& text : {std::string("{\"name\": \"caf\xE9\"}"), std::string("{\"a\": \xFF\xFE}"),
                                   std::string("\xC3")}) {
        auto findings = ManifestParser::parse(text).findings;
        ASSERT_EQ(findings.size(), 1u) << text;
        // The error message quotes the input near the problem, so raw bytes could leak into it and
        // break whatever shows or stores the finding as text.
        EXPECT_TRUE(QuillModuleText::isValidUtf8(findings[0].description())) << findings[0].description();
        EXPECT_NE(findings[0].message.find("\xEF\xBF\xBD"), std::string::npos) << findings[0].message;  // U+FFFD
    }
}

TEST(ManifestParser, TrailingCommaAndCommentsAreRefused) {
    for (const char* text : {"{\"format\": 1,}", "{\"format\": 1 // one\n}", "{/* x */}"}) {
        auto findings = ManifestParser::parse(text).findings;
        // A syntax error stops the reading, so no findings about missing fields may follow it.
        ASSERT_EQ(findings.size(), 1u) << text;
        EXPECT_NE(findings[0].message.find("is not valid JSON ("), std::string::npos) << text;
    }
}

TEST(ManifestParser, UnknownKeysAreReportedInOrderThenMissing) {
    // The patch adds three unknown keys and, through null, removes "name". Since the dumped text
    // is sorted, "alpha" comes before "zeta" although the patch names it later.
    auto all = texts(ManifestParser::parse(patched(R"({"zeta": 1, "alpha": 2, "nmae": "x", "name": null})")).findings);
    // Guards the indexing below; further findings after the fourth are tolerated.
    ASSERT_GE(all.size(), 4u);
    // The prefix E has 19 characters, so 24 leaves room for exactly the five of "alpha"; the 23
    // used for "zeta" fits its four in the same way.
    EXPECT_EQ(all[0].substr(0, 24), E + "alpha");
    EXPECT_EQ(all[1], E + "nmae: unknown field. Did you mean \"name\"?");
    EXPECT_EQ(all[2].substr(0, 23), E + "zeta");
    EXPECT_EQ(all[3], E + "name: is missing.");
}

TEST(ManifestParser, AcceptsWhatTheRulesAllow) {
    // Each of these parses to a manifest without findings.
    const std::vector<std::string> inputs{
        patched(R"({"format": 1.0})"),
        patched(R"({"name": "  Render Watch\t"})"),
        patched(R"({"tagline": "Keeps a closed Mac working while renders run, every night, yes."})"),  // 64
        withRules(R"([{"keepAwakeWhile": {"appRunning": "apps"}}, {"on": "closedFor", "after": "limit", "below": 20, "do": {"endSession": "Time is up"}}])"),
        withRules(R"([{"keepAwakeWhile": {"appRunning": "apps"}}, {"on": "sessionFor", "after": 1440, "when": {"any": ["lidClosed", "sessionActive"]}, "do": {"endSession": "Time is up"}}, {"on": "closedFor", "after": "limit", "do": {"endSession": "Time is up"}}])"),
        when(R"({"all": [{"all": [{"all": ["onCharger"]}]}]})"),
        when(R"({"timeBetween": ["22:00", "7:00"]})"),
        when(R"({"appRunning": "com.apple.Xcode"})"),
        when(R"({"not": {"onCharger": true}})"),
    };
    for (const auto& input : inputs) {
        auto result = ManifestParser::parse(input);
        EXPECT_TRUE(result.manifest) << input;
        // Demands an empty list and not just a manifest, so even a warning fails the test.
        EXPECT_TRUE(result.findings.empty()) << testing::PrintToString(texts(result.findings));
    }
}

TEST(ManifestParser, ReadsTheModel) {
    auto result = ManifestParser::parse(withValues(
        "Between times {mode} with {level} and {limit} here.",
        R"({"mode":{"kind":"choice","options":["on battery","always"],"default":"always"},"level":{"kind":"percent","default":20},"limit":{"kind":"minutes","default":5}})",
        R"([{"keepAwakeWhile": {"all": [{"timeBetween": ["22:00", "07:00"]}, {"choiceIs": {"mode": 1}}, {"batteryAbove": "level"}]}},
            {"on": "closedFor", "after": "limit", "do": [{"notify": {"title": "Render", "body": "Closed a while"}}, {"endSession": "Enough"}]}])"));
    // Stops the test before the model is dereferenced, and prints the findings that explain why
    // none was built.
    ASSERT_TRUE(result.manifest) << testing::PrintToString(texts(result.findings));
    const auto& m = *result.manifest;
    ASSERT_EQ(m.description.values.size(), 3u);
    // The dumped JSON lists the keys as level, limit, mode, while the text shows mode, level,
    // limit. The model has to follow the text.
    EXPECT_EQ(m.description.values[0].key, "mode");  // text order, not key order
    // The default is given as the word "always" but stored as its position in the options, here 1.
    EXPECT_EQ(std::get<CustomModuleValue::Choice>(m.description.values[0].kind).defaultValue, 1);
    EXPECT_EQ(m.description.values[1].key, "level");
    const auto& all = *m.rules[0].condition;
    ASSERT_EQ(all.kind, CustomModuleCondition::Kind::all);
    // Times become minutes from midnight: 22 * 60 = 1320 and 7 * 60 = 420. The end stays smaller
    // than the start and is not shifted by a day.
    EXPECT_EQ(all.members[0]->start, 1320);
    EXPECT_EQ(all.members[0]->end, 420);
    // The number keeps the key and is not replaced by the default of 20, so the rule still refers
    // to the value itself.
    EXPECT_EQ(all.members[2]->number, CustomModuleNumber::ofValue("level"));
    EXPECT_EQ(m.rules[1].event.number(), CustomModuleNumber::ofValue("limit"));
    EXPECT_EQ(m.rules[1].actions[0], CustomModuleAction::notify(std::string("Render"), "Closed a while"));
}

// The list matches the parser's top-level fields. Swapped letters and a wrong capital are close
// enough for a hint, while "foo" is too far from all of them, and an empty list of candidates
// gives no value.
TEST(ManifestParser, Closest) {
    const std::vector<std::string> top{"format", "id", "name", "tagline", "keywords", "description", "rules"};
    EXPECT_EQ(ManifestParser::closest("nmae", top), "name");
    EXPECT_EQ(ManifestParser::closest("descriptoin", top), "description");
    EXPECT_EQ(ManifestParser::closest("Tagline", top), "tagline");
    EXPECT_EQ(ManifestParser::closest("foo", top), std::nullopt);
    EXPECT_EQ(ManifestParser::closest("x", {}), std::nullopt);
}

TEST(ManifestParser, IdentifierAndBundleRules) {
    // The refused ids fail for separate reasons: too short, a doubled hyphen, a hyphen at the end,
    // a digit first, a capital letter, and no text at all.
    for (const char* bad : {"a", "render--watch", "render-", "3d", "Render", ""}) EXPECT_FALSE(ManifestParser::isValidID(bad)) << bad;
    EXPECT_TRUE(ManifestParser::isValidID("render-watch2"));
    EXPECT_TRUE(ManifestParser::isBundleID("com.apple.FinalCut"));
    // A bundle identifier needs at least one dot with text on both sides of each dot, and no
    // spaces.
    for (const char* bad : {"xcode", "com..apple", ".com", "com.", "com.app le"}) EXPECT_FALSE(ManifestParser::isBundleID(bad)) << bad;
    EXPECT_EQ(ManifestParser::parse(patched(R"({"id": ""})")).findings.size(), 0u);
}

TEST(ManifestParser, TimeOfDay) {
    // 9 * 60 + 30 = 570, with or without the leading zero on the hour.
    EXPECT_EQ(ManifestRules::timeOfDay("9:30"), 570);
    EXPECT_EQ(ManifestRules::timeOfDay("09:30"), 570);
    EXPECT_EQ(ManifestRules::timeOfDay("9::30"), 570);
    // The hour ends at 23, minutes need two digits, and a third part for seconds is refused.
    for (const char* bad : {"24:00", "9:5", "9.30", "", "a:00", "9:30:00"}) EXPECT_EQ(ManifestRules::timeOfDay(bad), std::nullopt) << bad;
}

TEST(ManifestParser, UnusedWarningWaitsForCleanRules) {
    // A broken rule hides the unused-value warning.
    auto all = texts(ManifestParser::parse(withRules(R"([{"keepAwakeWhile": "zzz"}])")).findings);
    for (const auto& t : all) EXPECT_EQ(t.find("is never used"), std::string::npos) << t;
}

TEST(ManifestParser, FailedDeclarationIsReportedOnce) {
    // The declaration of "v" lacks its default and yields no value, yet the text and the rule both
    // mention "v". It still counts as declared, so the reader of the findings is not sent after a
    // missing key as well.
    auto all = texts(ManifestParser::parse(withValues(kText, R"({"v": {"kind": "duration"}})", R"([{"on": "closedFor", "after": "v", "do": {"notify": "ab"}}])")).findings);
    for (const auto& t : all) EXPECT_EQ(t.find("values has no"), std::string::npos) << t;
}

}  // namespace
