/*
 * Holds the texts of the module kit and hands them out as strings: instructions, reference,
 * drawing guide, template, examples and a JSON Schema. The long texts sit in raw literals; the
 * functions at the end make the final string at the first call, keep it in a function-local static
 * and return a reference to it. Two texts draw on code: iconStyle() takes the letters from
 * ModuleIcon::roles(), and schema() prints what buildSchema() returns. Many limits stand both in
 * prose and in the schema, and nothing here compares them, so a changed limit has to be changed in
 * each place.
 */
#include "QuillmoorModuleKit/Kit/KitDocs.h"

#include <nlohmann/json.hpp>

#include "QuillmoorModuleKit/Icon/ModuleIcon.h"

namespace KitDocs {

namespace {

// The instructions are cut into five pieces where the path of the tool goes, and agents() sets
// toolPath between them. This piece therefore ends inside an open backtick that the next one
// closes. The literal is raw, so quotes need no escape, but it ends at the first closing
// parenthesis followed by a double quote, a pair the text must not contain.
const char* kAgents1 = R"(# Build a Quillmoor module

Quillmoor keeps a Mac awake with the lid closed and lets it sleep normally when the lid opens. A module is one small capability: an icon, a name, a one-line tagline, a description with values the user edits in place, and rules that decide when the Mac stays awake or when the session ends. Quillmoor shows it in Settings > Modules, in the Custom group, like its built-in modules.

A module is two files in `modules/<id>/`: `module.json` and `icon.txt`. There is no code to write or build.

## Work in this order

1. Ask the user what the module should do, in one short message, or propose a name, a tagline and the behaviour and ask them to confirm. One module, one job.
2. Check that it fits "What a module can do" below. If it does not, say so and offer the closest module that works.
3. Create the folder: run `)";

// Starts with a space because it follows the tool path directly. Its mention of three finished
// modules has to agree with the list in examples(), and its account of the empty grid with what
// templateIcon() writes.
const char* kAgents2 = R"( new <id>`, or copy `sdk/template/` to `modules/<id>/`. The id is lowercase words joined by hyphens, like "render-watch", and it is the folder name.
4. Write `module.json`. Every field is in `sdk/reference.md`, the schema is `sdk/module.schema.json`, and three finished modules are in `sdk/examples/`. The template already is a complete module that keeps the Mac awake while an app the user picks runs; change its name, tagline, description and rules to what the module does.
5. Draw `icon.txt`, 32 lines of 32 letters, after reading `sdk/icon-style.md` and looking at `sdk/reference-sprites/`: outline and body first, then shading, then light. The template's icon is an empty grid: each line is a row number, a bar and 32 dots; replace dots with letters and keep every line 32 cells wide.
6. Run `)";

// The sample finding quotes the tagline limit of 10 to 90 characters, the same that buildSchema()
// sets for that field. The line for a clean module is described again at the end of kReference.
const char* kAgents3 = R"( check <id>` and fix every error until it prints "ok" or warnings only. Each line names the file, the place and what to change, for example `error: module.json tagline: is 95 characters; it must be 10 to 90.`; a clean module prints `<id>: ok` and a line about its icon. Fix the warnings too unless there is a reason not to.
7. Run `)";

// Follows the third use of the tool path and ends with the open backtick for the fourth.
const char* kAgents4 = R"( preview <id>` and, if you can view images, look at the pictures in `modules/<id>/.preview/`. Improve the drawing in at most three rounds.
8. Open `modules/<id>/.status.json`, which Quillmoor writes within a second of every change. "loaded" means the module is in. "invalid" comes with an `errors` list to fix. No file after a few seconds means Quillmoor is not running; a clean check is then enough.
9. Tell the user where to turn it on (Settings > Modules, in the Custom group) and which values they can change there.

If `)";

// Begins with the backtick that closes the last tool path. The lists of what a module can do
// restate in prose the events, conditions and actions that buildSchema() spells out, so a new
// event belongs here, in the schema and in kReference.
const char* kAgents5 = R"(` is missing or cannot run, skip it: Quillmoor checks the module itself and writes the same errors to `.status.json`.

## Rules for you

- Only create or change files inside `modules/<id>/` of this module. Never edit `sdk/`, `AGENTS.md` or another module's folder.
- Write the name, tagline and description in the user's language, calm and exact: no "!", no hype, no emoji.
- The description states what the module does, with its real values, for example "While {apps} runs, keep the Mac awake with the lid closed, and let it sleep after {limit}." Promise nothing that the rules do not do.
- Change a module by editing its files in place; Quillmoor reloads them. The user removes a module by right-clicking its card and choosing Remove.

## What a module can do

- Keep the Mac awake with the lid closed while a condition holds: an app runs, the Mac is on the charger or on battery, the battery is above or below a level, an external display is connected, the time is inside a window, or a choice the user flips reads one way. The "when" of an "on" rule can also test whether the lid is closed and whether a session is on. "all", "any" and "not" combine conditions. When the condition starts, Quillmoor arms by itself, only while the lid is open, with one notification.
- React to moments: the lid closed or opened, a session started or ended, the closed-lid part of a session started or ended, the Mac woke, the charger was connected or disconnected, the battery fell below a level, the lid has been closed for a while, a session has lasted a while.
- End the current session with a short reason, so the Mac sleeps normally.
- Post a notification, at most one a minute.

A module cannot run code, read or write files, eject or mount drives, use the network, watch Wi-Fi networks or downloads, change system settings, control other apps or the display, or turn Quillmoor's safety off. When the user asks for one of these, build the closest module that works and say what it leaves out.

Quillmoor's safety always wins: the lid opening, the user turning Quillmoor off, low battery, heat and its own checks end a session whatever a module says. When the user turns Quillmoor off while a condition holds, the module waits until the condition ends and starts again.

## When it does not load

`.status.json` lists the errors. A module with errors never runs. If an earlier version worked, that version keeps running until the new one passes. The card in Settings shows the first error, and its menu has "Copy Fix Prompt".)";

// Plain text for the user rather than the agent. It states which files an update rewrites, so it
// has to change when that set does.
const char* kReadme = R"(Quillmoor modules
=================

This folder holds the modules you build with an AI coding agent. Each folder in "modules" is one module. Quillmoor loads them while it runs and shows them in Settings > Modules, in the Custom group.

To build one, click Make Your Own in Settings > Modules and paste the prompt it copies into your agent.
To remove one, right-click its card and choose Remove, or move its folder to the Trash.
To stop loading all of them, right-click Make Your Own and choose Turn Off Custom Modules.

Quillmoor rewrites AGENTS.md, CLAUDE.md, this file and the "sdk" folder when it updates. It never changes your modules.)";

// Says in words what buildSchema() says in JSON, and adds rules the schema does not express: a
// value reads once in the text and is used by a rule, lidClosed and sessionActive belong in the
// "when" of an "on" rule, closedFor needs "after", and conditions nest up to 4 levels. Numeric
// limits stand in both, for example 20 to 480 characters for a description and 1 to 12 rules.
const char* kReference = R"(# module.json reference (format 1)

Strict: an unknown field is an error, so check spelling. All text is one line.

```json
{
  "format": 1,
  "id": "render-watch",
  "name": "Render Watch",
  "tagline": "Keeps a closed Mac working while renders run.",
  "keywords": ["render", "export"],
  "description": {
    "text": "While {apps} runs, Quillmoor keeps your Mac awake with the lid closed, and lets it sleep after {limit}.",
    "values": {
      "apps": { "kind": "apps", "default": [] },
      "limit": { "kind": "duration", "default": 120 }
    }
  },
  "rules": [
    { "keepAwakeWhile": { "appRunning": "apps" } },
    { "on": "closedFor", "after": "limit", "do": [{ "endSession": "Render time limit reached" }] }
  ]
}
```

## Fields

| Field | Rule |
| --- | --- |
| `format` | Always 1. |
| `id` | 2 to 40 lowercase letters, digits and hyphens, starting with a letter; the same as the folder name. |
| `name` | 3 to 30 characters, Title Case ("Render Watch"). |
| `tagline` | One sentence that says the outcome. Aim for 64 characters or fewer; 90 is the hard limit. |
| `keywords` | Optional; up to 12 search words. |
| `description` | A sentence, or `{ "text": ..., "values": { ... } }` when the user should edit values in place; 20 to 480 characters. |
| `rules` | 1 to 12 rules. |

## Values

Write `{key}` where the value reads in the description text and declare each key once in `values`. Every value appears once in the text and is used by at least one rule. Rules always read the current value. Up to 6 values. A key is letters, digits and underscores, starting with a letter.

| Kind | Fields | Shows as |
| --- | --- | --- |
| `duration` | `default` in minutes; optional `min` and `max`, 15 to 720 | "2 hours" |
| `minutes` | `default`; optional `min` and `max`, 1 to 720 | "5 minutes" |
| `percent` | `default`; optional `min` and `max`, 1 to 100 | "20%" (do not write % after it) |
| `number` | `default`, `max`, `unit`; optional `min`, `step`, `unitPlural` | "3 times" |
| `choice` | `options`: exactly two words; `default`: one of them, or 0 or 1 | "tells" / "doesn't tell" |
| `apps` | optional `default`: bundle identifiers, or [] | the chosen apps |

A bundle identifier names an app, like "com.apple.FinalCut". Find it with one of:

    mdls -name kMDItemCFBundleIdentifier /Applications/Xcode.app
    osascript -e 'id of app "Xcode"'

Common apps: Xcode "com.apple.dt.Xcode", Final Cut Pro "com.apple.FinalCut", Logic Pro "com.apple.logic10", Compressor "com.apple.Compressor", Terminal "com.apple.Terminal", Safari "com.apple.Safari", Music "com.apple.Music", Blender "org.blenderfoundation.blender". When you cannot confirm an identifier, leave "default": [] and let the user pick the app on the module's page.

## Rules

```json
{ "keepAwakeWhile": <condition> }
{ "on": "<event>", "after": <minutes>, "below": <percent>, "when": <condition>, "do": [<action>, ...] }
```

`keepAwakeWhile`: while the condition holds, Quillmoor arms by itself when the lid is open (with one notification), keeps the Mac awake when the lid closes, and lets it go when the condition ends. Several such rules mean any of them.

Events for "on": "lidClosed", "lidOpened", "sessionStarted", "sessionEnded", "closedSessionStarted", "closedSessionEnded", "wake", "pluggedIn", "unplugged", "batteryBelow" (needs "below": 1 to 99 or a percent value), "closedFor" and "sessionFor" (need "after": 1 to 1440 minutes or a duration or minutes value). "do" holds 1 to 4 actions.

What the events count:

- A session is any time Quillmoor is armed, by anyone: a module, the user, a shortcut.
- The closed-lid session begins when the lid closes on an armed Mac; `closedFor` fires once per closed-lid session.
- `batteryBelow` fires once per crossing, in or out of a session; limit it with a "when".
- `endSession` does nothing when no session is on.
- After any session ends, a module whose keepAwakeWhile condition still holds does not arm again until the condition ends and starts again.
- Notification text and reasons are shown as written; {placeholders} work only in the description.

## Conditions

| Condition | JSON | Meaning |
| --- | --- | --- |
| appRunning | `{ "appRunning": "apps" }`, a bundle identifier, or a list of up to 8 | Any of the apps runs. |
| onCharger | `"onCharger"` | The Mac runs on the charger. |
| onBattery | `"onBattery"` | The Mac runs on battery. |
| batteryAbove | `{ "batteryAbove": 50 }` or a percent value | The battery is above the level. |
| batteryBelow | `{ "batteryBelow": 20 }` or a percent value | The battery is below the level. |
| externalDisplay | `"externalDisplay"` | A display other than the built-in one is connected. |
| lidClosed | `"lidClosed"` | The lid is closed; only in an "on" rule's "when". |
| sessionActive | `"sessionActive"` | A session is on; only in an "on" rule's "when". |
| timeBetween | `{ "timeBetween": ["22:00", "07:00"] }` | Local time is in the window; it may cross midnight. |
| choiceIs | `{ "choiceIs": { "alert": "tells" } }` | The choice value reads that word (or 0 or 1). |
| all | `{ "all": [ ... ] }` | Every member holds (1 to 8 members). |
| any | `{ "any": [ ... ] }` | At least one member holds (1 to 8 members). |
| not | `{ "not": "onBattery" }` | The member does not hold. |

Conditions combine up to 4 levels deep.

## Actions

- `{ "endSession": "Render time limit reached" }`: ends the current session so the Mac sleeps normally; the reason is 2 to 60 characters. Nothing happens without a session.
- `{ "notify": "Your render finished" }` or `{ "notify": { "title": "Render", "body": "Your render finished" } }`: posts a notification, titled with the module's name unless a title is set (title 2 to 40 characters, text 2 to 140). At most one a minute.

## Good to know

- Every module is off until the user turns it on.
- Quillmoor's safety always wins: opening the lid, low battery and heat end sessions.
- A module that keeps the Mac awake and lets it go more than 6 times in 10 minutes is stopped until its files change.

## From a new folder to a clean check

Run these from the kit folder (the folder that holds `modules/` and `sdk/`):

1. `sdk/bin/quillmoor-module new my-module` creates `modules/my-module/` from the template.
2. Edit `modules/my-module/module.json` with the fields above.
3. Draw `modules/my-module/icon.txt` as `sdk/icon-style.md` describes; the template's icon is an empty grid.
4. `sdk/bin/quillmoor-module check my-module` prints `my-module: ok` and a line about the icon when all is well, or one line per problem. It ends with status 0 when clean, 3 with warnings only, 1 with errors, 2 when the module is missing.
5. `sdk/bin/quillmoor-module preview my-module` draws the icon and the card into `modules/my-module/.preview/`.)";

// Ends with the head of a Markdown table and a line feed, so that the rows iconStyle() makes can
// follow directly. Text added after the table head would land between it and its rows.
const char* kIconStyle1 = R"(# Drawing the icon (icon.txt)

Module icons are hand-drawn pixel art: one object in solid blue tones, lit from the top left, on a dark background.

## Format

Exactly 32 lines of exactly 32 characters, one character per pixel. "." is empty. A line may start with a row number and a bar ("07|"), which the checker removes. The drawing letters, darkest to brightest:

| Letter | Use |
| --- | --- |
)";

// The line feed right after the opening parenthesis ends the last table row, which iconStyle()
// leaves open. The numbers repeat limits from ModuleIcon::styleFindings(): 29 rows, 5 tones, 12%
// bright and a fill of 18% to 70%. Crossing these gives a warning there, while a fill under 12% or
// over 80%, a checkerboard and a copied icon are errors.
const char* kIconStyle2 = R"(
Nothing else draws. There are no other colors: the icon is blue tones only.

## Rules

1. One object that stands for what the module does, seen from the front or at three-quarters. It fills about the middle 26 x 26 cells, with an empty column on each side and the top row empty; the drawing stays within 29 rows.
2. Draw the silhouette first in `b`, then shade it.
3. Light comes from the top left: top and left edges in `l` or `s`, right and bottom edges in `d`, deep shadow in `u` or `n`. Use at least 5 tones.
4. Use `w` and `i` on a few cells only, under 12% of the drawing: Quillmoor lights the icon up from its brightest cells when the module turns on.
5. Solid areas of one tone. Never a checkerboard or dither pattern, and no stray single pixels, but a few deliberate sparkles are fine.
6. End with a contact shadow: the lowest line is one row of `u` or `n`, a little wider than the object (it may alternate `u` and `n` at its ends). Quillmoor moves it onto the shared baseline.
7. The icon fills 18% to 70% of the box.
8. An icon that copies one of Quillmoor's is refused.

A spark or a wave may reach the edge of the box; the object may not.

Work by small edits: check, preview, compare with `sdk/reference-sprites/`. The check prints the fill, the number of tones and the bright share. Three rounds are usually enough.)";

// Fits the schema as it stands: the tagline has 44 characters, within 10 to 90, and an empty
// keywords list is allowed. The key "apps" occurs in the text as {apps}, under "values" and in the
// rule, and has to be renamed in all three places.
const char* kTemplateManifest = R"({
  "format": 1,
  "id": "my-module",
  "name": "My Module",
  "tagline": "One sentence that says what the module does.",
  "keywords": [],
  "description": {
    "text": "While {apps} runs, Quillmoor keeps your Mac awake with the lid closed.",
    "values": {
      "apps": { "kind": "apps", "default": [] }
    }
  },
  "rules": [
    { "keepAwakeWhile": { "appRunning": "apps" } }
  ]
}
)";

// One timeBetween covers 22:00 to 07:00, because a window may cross midnight. The hours stand in
// the description as fixed words, "10 PM and 7 AM", and not as values, so the text and the rule
// have to be changed together.
const char* kNightRender = R"({
  "format": 1,
  "id": "night-render",
  "name": "Night Render",
  "tagline": "Keeps a closed Mac working on renders through the night.",
  "keywords": ["render", "export", "night"],
  "description": {
    "text": "While {apps} runs between 10 PM and 7 AM, Quillmoor keeps your Mac awake with the lid closed.",
    "values": {
      "apps": { "kind": "apps", "default": [] }
    }
  },
  "rules": [
    { "keepAwakeWhile": { "all": [{ "appRunning": "apps" }, { "timeBetween": ["22:00", "07:00"] }] } }
  ]
}
)";

// Two rules wait for the same event and the same limit. They are separate because "when" applies
// to a whole rule: the session ends in either case, while the notification depends on the choice.
// Putting both actions under that condition would let the session run on when the user picks
// "doesn't tell". Leaving out "keywords" shows that the field is optional.
const char* kShortSessions = R"({
  "format": 1,
  "id": "short-sessions",
  "name": "Short Sessions",
  "tagline": "Ends a closed-lid session after the time you choose.",
  "description": {
    "text": "After {limit} with the lid closed, Quillmoor ends the session so your Mac can sleep, and {alert} you.",
    "values": {
      "limit": { "kind": "duration", "default": 90 },
      "alert": { "kind": "choice", "options": ["tells", "doesn't tell"], "default": "tells" }
    }
  },
  "rules": [
    { "on": "closedFor", "after": "limit", "do": [{ "endSession": "Session time limit reached" }] },
    { "on": "closedFor", "after": "limit", "when": { "choiceIs": { "alert": "tells" } },
      "do": [{ "notify": "The closed-lid session ended so your Mac can sleep." }] }
  ]
}
)";

// Shows the short form of a description, a plain sentence without values, which matches the first
// branch of the schema's oneOf for that field. Both conditions are bare words that take no
// argument, and "all" needs the two of them, as the last sentence of the text says.
const char* kDeskMode = R"({
  "format": 1,
  "id": "desk-mode",
  "name": "Desk Mode",
  "tagline": "Stays awake closed at your desk, on the charger with a display.",
  "keywords": ["desk", "display", "monitor", "dock"],
  "description": "While your Mac is on the charger and an external display is connected, Quillmoor keeps it awake with the lid closed. Unplug either and it sleeps normally.",
  "rules": [
    { "keepAwakeWhile": { "all": ["onCharger", "externalDisplay"] } }
  ]
}
)";

// ordered_json keeps keys in the order they are written, so the printed schema reads in that
// order. The library turns a braced list into an object when its items are pairs that start with a
// string: J{{"enum", events}} becomes an object with the key "enum". Lists are written with
// J::array so that they cannot be taken for an object; a nested pair of "on" and "do" would
// otherwise become {"on": "do"}.
nlohmann::ordered_json buildSchema() {
    using J = nlohmann::ordered_json;
    // Both bounds are inclusive. JSON Schema counts characters, not bytes, so a name of 30
    // accented letters still fits a maximum of 30.
    auto str = [](int min, int max) { return J{{"type", "string"}, {"minLength", min}, {"maxLength", max}}; };
    // The kinds and the events are the words that the enums further down accept. They have to
    // match the value table and the event list in kReference, since a word missing here is refused
    // by an editor that uses the schema.
    J kinds = J::array();
    for (const auto& k : std::vector<std::string>{"duration", "minutes", "percent", "number", "choice", "apps"}) kinds.push_back(k);
    J events = J::array({"lidClosed", "lidOpened", "sessionStarted", "sessionEnded", "closedSessionStarted",
                         "closedSessionEnded", "wake", "pluggedIn", "unplugged", "batteryBelow", "closedFor", "sessionFor"});
    // Two digits are needed on both sides, so "07:00" passes and "7:00" does not. The latest time
    // is "23:59", as "24:00" fits neither hour branch. The anchors matter because a schema pattern
    // may otherwise match in the middle of a longer string.
    J time = {{"type", "string"}, {"pattern", "^([01][0-9]|2[0-3]):[0-5][0-9]$"}};
    // Describes an object with exactly one key: the key is required and others are refused. The
    // form for "not" accepts {"not": "onBattery"} but fails once a second key stands beside it.
    auto single = [](const std::string& key, J value) {
        return J{{"type", "object"}, {"additionalProperties", false}, {"required", J::array({key})},
                 {"properties", J{{key, value}}}};
    };
    // oneOf demands exactly one match. The bare words are strings, and the other forms are objects
    // with different single keys, so two forms cannot fit the same condition. A new form has to
    // keep to this, or input that fits two of them would be refused.
    J conditionForms = J::array();
    conditionForms.push_back(J{{"enum", J::array({"onCharger", "onBattery", "externalDisplay", "lidClosed", "sessionActive"})}});
    // A single string is either a bundle identifier or the key of an apps value. The schema sees a
    // string in both cases and does not tell them apart.
    conditionForms.push_back(single("appRunning", J{{"oneOf", J::array({J{{"type", "string"}},
                                                                       J{{"type", "array"}, {"minItems", 1}, {"maxItems", 8}, {"items", J{{"type", "string"}}}}})}}));
    // The shared number definition accepts an integer or a string, the string being the key of a
    // declared value. Whether that key exists, and whether the level is a sensible percentage, is
    // not expressed here.
    conditionForms.push_back(single("batteryAbove", J{{"$ref", "#/$defs/number"}}));
    conditionForms.push_back(single("batteryBelow", J{{"$ref", "#/$defs/number"}}));
    conditionForms.push_back(single("timeBetween", J{{"type", "array"}, {"minItems", 2}, {"maxItems", 2}, {"items", time}}));
    // The property is named after one of the module's own choice values, a name the schema cannot
    // know. It therefore asks for exactly one property and leaves its name and content open.
    conditionForms.push_back(single("choiceIs", J{{"type", "object"}, {"minProperties", 1}, {"maxProperties", 1}}));
    // The items refer back to the condition definition by name, which lets conditions nest without
    // being expanded here. No depth is set; the limit of 4 levels stands in kReference.
    J conditionList = {{"type", "array"}, {"minItems", 1}, {"maxItems", 8}, {"items", J{{"$ref", "#/$defs/condition"}}}};
    conditionForms.push_back(single("all", conditionList));
    conditionForms.push_back(single("any", conditionList));
    conditionForms.push_back(single("not", J{{"$ref", "#/$defs/condition"}}));

    // The title may be left out, and kReference says that the module's name is then shown. The
    // short form of "notify" is a string and this one an object, so the oneOf below can offer both
    // without overlap.
    J notifyObject = {{"type", "object"}, {"additionalProperties", false}, {"required", J::array({"body"})},
                      {"properties", J{{"title", J{{"type", "string"}, {"maxLength", 40}}}, {"body", J{{"type", "string"}, {"maxLength", 140}}}}}};
    J actionForms = J::array({single("endSession", str(2, 60)),
                              single("notify", J{{"oneOf", J::array({str(2, 140), notifyObject})}})});

    // Closes the object to other keys, so a rule that mixes "keepAwakeWhile" with "on" fits
    // neither rule form. That "batteryBelow" needs "below", and "closedFor" and "sessionFor" need
    // "after", is stated in kReference and not here.
    J onRule = {{"type", "object"}, {"additionalProperties", false}, {"required", J::array({"on", "do"})},
                {"properties", J{{"on", J{{"enum", events}}},
                                 {"after", J{{"$ref", "#/$defs/number"}}},
                                 {"below", J{{"$ref", "#/$defs/number"}}},
                                 {"when", J{{"$ref", "#/$defs/condition"}}},
                                 {"do", J{{"type", "array"}, {"minItems", 1}, {"maxItems", 4}, {"items", J{{"$ref", "#/$defs/action"}}}}}}}};

    // One definition serves the six kinds, so it lists the fields of them together and requires
    // just "kind". Which fields go with which kind, and the ranges such as 15 to 720 for a
    // duration, are told by kReference.
    J value = {{"type", "object"}, {"required", J::array({"kind"})},
               {"properties", J{{"kind", J{{"enum", kinds}}},
                                {"default", J{{"description", "Whole minutes for duration and minutes, a number for percent and number, one of the options for choice, bundle identifiers for apps."},
                                              {"oneOf", J::array({J{{"type", "integer"}}, J{{"type", "string"}}, J{{"type", "array"}, {"items", J{{"type", "string"}}}}})}}},
                                {"min", J{{"type", "integer"}}},
                                {"max", J{{"type", "integer"}}},
                                {"step", J{{"type", "integer"}, {"minimum", 1}}},
                                {"unit", J{{"type", "string"}}},
                                {"unitPlural", J{{"type", "string"}}},
                                {"options", J{{"type", "array"}, {"minItems", 2}, {"maxItems", 2}, {"items", J{{"type", "string"}}}}}}}};

    // Has the same limits as the plain string form, plus a hint about {key}. The hint belongs to
    // the object form, because that is where values can be declared.
    J descriptionText = str(20, 480);
    descriptionText["description"] = "Write {key} where each value reads.";
    // Either a string or an object with "text". The names under "values" are up to the module, so
    // the value definition is applied through additionalProperties to whatever keys appear, at
    // most 6.
    J description = {{"oneOf", J::array({str(20, 480),
                                         J{{"type", "object"}, {"additionalProperties", false}, {"required", J::array({"text"})},
                                           {"properties", J{{"text", descriptionText},
                                                            {"values", J{{"type", "object"}, {"maxProperties", 6}, {"additionalProperties", J{{"$ref", "#/$defs/value"}}}}}}}}})}};

    J name = str(3, 30);
    name["description"] = "Title Case.";
    // The 90 is enforced; the 64 in the hint is advice and refuses nothing.
    J tagline = str(10, 90);
    tagline["description"] = "One sentence; the card fits about 64 characters.";

    // Refusing other properties at the top level catches misspelled fields; "keywords" is the one
    // listed property that is not required. The id pattern takes a letter and then 1 to 39
    // characters, which makes 2 to 40. A hyphen passes only when a letter or digit follows it, so
    // "render-watch" fits while "render-" and "a--b" do not. The names under "$defs" are the
    // targets of the "#/$defs/..." references above and have to be renamed together with them.
    return J{{"$schema", "https://json-schema.org/draft/2020-12/schema"},
             {"title", "Quillmoor module (format 1)"},
             {"description", "modules/<id>/module.json. See sdk/reference.md."},
             {"type", "object"},
             {"additionalProperties", false},
             {"required", J::array({"format", "id", "name", "tagline", "description", "rules"})},
             {"properties", J{{"format", J{{"const", 1}}},
                              {"id", J{{"type", "string"}, {"pattern", "^[a-z](?:[a-z0-9]|-(?=[a-z0-9])){1,39}$"}, {"description", "Same as the folder name."}}},
                              {"name", name},
                              {"tagline", tagline},
                              {"keywords", J{{"type", "array"}, {"maxItems", 12}, {"items", str(1, 30)}}},
                              {"description", description},
                              {"rules", J{{"type", "array"}, {"minItems", 1}, {"maxItems", 12}, {"items", J{{"$ref", "#/$defs/rule"}}}}}}},
             {"$defs", J{{"value", value},
                         {"number", J{{"oneOf", J::array({J{{"type", "integer"}}, J{{"type", "string"}}})}}},
                         {"condition", J{{"oneOf", conditionForms}}},
                         {"action", J{{"oneOf", actionForms}}},
                         {"rule", J{{"oneOf", J::array({single("keepAwakeWhile", J{{"$ref", "#/$defs/condition"}}), onRule})}}}}}};
}

}  // namespace

// The first piece is made a std::string so that each + appends to a string; two bare character
// pointers cannot be added. The order of the pieces matters, as a sentence runs on from one into
// the next. The static is set up once, even when several threads make the first call together.
const std::string& agents() {
    static const std::string text = std::string(kAgents1) + toolPath + kAgents2 + toolPath + kAgents3 + toolPath +
                                    kAgents4 + toolPath + kAgents5;
    return text;
}

// A single line that names AGENTS.md, so the instructions live in agents() alone and need no
// second copy to keep in step.
const std::string& claude() {
    static const std::string text = "@AGENTS.md\n";
    return text;
}

const std::string& readme() {
    static const std::string text = kReadme;
    return text;
}

const std::string& reference() {
    static const std::string text = kReference;
    return text;
}

// Makes one table row for a letter and its use, so the guide follows ModuleIcon::roles() when a
// wording changes there. Line feeds go between the rows and not after the last, because
// kIconStyle2 starts with one. A role text must not contain a bar, which would split its table
// cell.
const std::string& iconStyle() {
    static const std::string text = [] {
        std::string rows;
        for (const auto& [letter, use] : ModuleIcon::roles()) {
            if (!rows.empty()) rows += "\n";
            rows += "| `" + letter + "` | " + use + " |";
        }
        return std::string(kIconStyle1) + rows + kIconStyle2;
    }();
    return text;
}

const std::string& templateManifest() {
    static const std::string text = kTemplateManifest;
    return text;
}

// Writes 32 lines such as "07|" followed by 32 dots; the leading zero keeps the numbers two digits
// wide, so the columns line up. ModuleIcon::parse() cuts each line after the bar and gets 32 rows
// of 32 empty cells, so the shape is right before anything is drawn. The dots also keep the first
// line from being taken for a ruler. styleFindings() reports such a grid as empty.
const std::string& templateIcon() {
    static const std::string text = [] {
        std::string out;
        for (int n = 1; n <= 32; ++n) out += (n < 10 ? "0" : "") + std::to_string(n) + "|" + std::string(32, '.') + "\n";
        return out;
    }();
    return text;
}

// The first text of an entry repeats the "id" in the manifest beside it, and the two have to stay
// equal. A fourth entry would also need a new count in kAgents2, which speaks of three finished
// modules.
const std::vector<Example>& examples() {
    static const std::vector<Example> list{
        {"night-render", kNightRender, "keepAwake"},
        {"short-sessions", kShortSessions, "timeLimit"},
        {"desk-mode", kDeskMode, "agentScreen"},
    };
    return list;
}

// dump(2) indents by two spaces and ends without a line feed, so one is added. The JSON tree is
// dropped after the first call; the text is what stays.
const std::string& schema() {
    static const std::string text = buildSchema().dump(2) + "\n";
    return text;
}

}  // namespace KitDocs
