// The simulated Mac's default browser: it keeps the list of pages opened,
// so a person (and a test) can see which pages the application showed.

#include "Platform/Workspace/RunningApplications.h"

#include "Platform/Sim/Machine.h"

#include <QUrl>

#include <filesystem>
#include <string>

namespace Workspace {
namespace {

constexpr const char* sectionName = "browser";
constexpr std::size_t kept = 100;

void ensureRegistered() {
    // The function-local static registers the section once, however often the functions below ask
    // for it.
    static const Sim::SectionRegistration registration(sectionName, {nullptr, nullptr, [](const Sim::Json& section) {
        // The section is const here, so the key has to be known to exist before it is indexed.
        const Sim::Json* pages = section.is_object() && section.contains("pages") ? &section["pages"] : nullptr;
        if (!pages || !pages->is_array() || pages->empty()) return std::vector<std::string>{"browser: no pages opened"};
        return std::vector<std::string>{"browser: " + std::to_string(pages->size()) + " page(s) opened, last " +
                                        pages->back().value("url", std::string())};
    }});
}

bool fileThere(const std::string& url) {
    const QUrl parsed(QString::fromStdString(url));
    // An address that is not a local file counts as found without any lookup.
    if (!parsed.isLocalFile()) return true;
    std::error_code ec;
    // With the error_code overload a path that cannot be examined answers false instead of
    // throwing; a directory answers false too.
    return std::filesystem::is_regular_file(parsed.toLocalFile().toStdString(), ec);
}

}  // namespace

void registerBrowserWithSimulatedMac() { ensureRegistered(); }

void openWebPage(const std::string& url) {
    ensureRegistered();
    // Looked up before the transaction opens, so the disk is not touched inside it.
    const bool found = fileThere(url);
    Sim::transact([&](Sim::Transaction& t) {
        Sim::Json& section = t.state.objectSection(sectionName);
        if (!section.contains("pages") || !section["pages"].is_array()) section["pages"] = Sim::Json::array();
        Sim::Json& pages = section["pages"];
        // Appended first and trimmed after: with 100 pages stored the new one makes 101, and the
        // oldest, at the front, is erased.
        pages.push_back({{"url", url}, {"found", found}});
        while (pages.size() > kept) pages.erase(pages.begin());
        t.traceCall("NSWorkspace.open", url, found ? "opened in the browser" : "the browser found no such file");
    });
}

std::vector<OpenedWebPage> openedWebPages() {
    std::vector<OpenedWebPage> out;
    const auto state = Sim::snapshot();
    if (!state) return out;
    const Sim::Json* section = state->findSection(sectionName);
    if (!section || !section->is_object() || !section->contains("pages") || !(*section)["pages"].is_array()) return out;
    // Entries that are not objects are skipped, and one without a found flag counts as found, like
    // the struct's default.
    for (const auto& page : (*section)["pages"])
        if (page.is_object()) out.push_back({page.value("url", std::string()), page.value("found", true)});
    return out;
}

}  // namespace Workspace
