#include "QuillmoorModuleKit/Kit/KitWriter.h"

#include <cerrno>
#include <fcntl.h>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sys/stat.h>

#include "QuillmoorModuleKit/Files/SafeFile.h"
#include "QuillmoorModuleKit/Kit/KitDocs.h"

namespace fs = std::filesystem;

namespace {

std::string shellQuoted(const std::string& path) {
    std::string out = "'";
    for (char c : path) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

std::string joinLines(const std::vector<std::string>& rows) {
    std::string out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i) out += "\n";
        out += rows[i];
    }
    return out;
}

struct Writer {
    fs::path root;
    std::optional<std::string> error;

    bool dir(const fs::path& relative) {
        if (error) return false;
        std::error_code ec;
        fs::create_directories(root / relative, ec);
        if (ec) error = "could not create " + relative.string() + ": " + ec.message();
        return !error;
    }
    bool file(const fs::path& relative, const std::string& text, mode_t mode = 0644) {
        if (error) return false;
        std::string why;
        if (!SafeFile::writeAtomic((root / relative).string(), text, mode, &why))
            error = "could not write " + relative.string() + ": " + why;
        return !error;
    }
};

}  // namespace

std::string moduleToolWrapperScript(const std::string& toolPath, const std::string& kitPath) {
    return "#!/bin/sh\n"
           "# Runs Quillmoor's module checker (written by Quillmoor; do not edit).\n"
           "HELPER=" + shellQuoted(toolPath) + "\n"
           "if [ ! -x \"$HELPER\" ]; then\n"
           "  echo \"quillmoor-module: the checker was not found at $HELPER.\" >&2\n"
           "  echo \"Open Quillmoor once so it rewrites this kit, or read modules/<id>/.status.json, which Quillmoor writes after every change.\" >&2\n"
           "  exit 2\n"
           "fi\n"
           "exec \"$HELPER\" --kit " + shellQuoted(kitPath) + " \"$@\"\n";
}

std::string kitVersionMarker(const std::string& bundlePath) { return std::to_string(KitDocs::version) + " " + bundlePath; }

std::optional<std::string> writeModuleKit(const std::string& kitFolder, const std::vector<ReferenceSprite>& sprites,
                                          const std::string& bundlePath, const KitWriterEnvironment& environment) {
    const fs::path kit(kitFolder);
    Writer top{kit, std::nullopt};
    if (!top.dir("modules")) return top.error;

    // The new sdk is composed in a hidden folder beside the old one.
    const fs::path staging = kit / ".sdk-new";
    std::error_code ec;
    fs::remove_all(staging, ec);
    Writer sdk{staging, std::nullopt};
    for (const char* d : {"bin", "template", "examples", "reference-sprites"}) sdk.dir(d);

    top.file("AGENTS.md", KitDocs::agents() + "\n");
    top.file("CLAUDE.md", KitDocs::claude());
    top.file("README.txt", KitDocs::readme() + "\n");
    sdk.file("reference.md", KitDocs::reference() + "\n");
    sdk.file("icon-style.md", KitDocs::iconStyle() + "\n");
    sdk.file("module.schema.json", KitDocs::schema());
    sdk.file("template/module.json", KitDocs::templateManifest());
    sdk.file("template/icon.txt", KitDocs::templateIcon());

    std::map<std::string, std::vector<std::string>> byId;
    for (const auto& s : sprites) byId[s.id] = s.rows;
    for (const auto& example : KitDocs::examples()) {
        sdk.dir(fs::path("examples") / example.id);
        sdk.file(fs::path("examples") / example.id / "module.json", example.manifest);
        std::optional<std::vector<std::string>> rows;
        if (auto it = byId.find(example.iconFrom); it != byId.end()) rows = it->second;
        else if (environment.builtInGlyph) rows = environment.builtInGlyph(example.iconFrom);
        if (rows) sdk.file(fs::path("examples") / example.id / "icon.txt", joinLines(*rows) + "\n");
    }

    std::vector<std::string> index;
    for (std::size_t i = 0; i < sprites.size() && i < 12; ++i) {
        sdk.file(fs::path("reference-sprites") / (sprites[i].id + ".txt"), joinLines(sprites[i].rows) + "\n");
        index.push_back("- `" + sprites[i].id + ".txt`: " + sprites[i].name);
    }
    std::vector<std::string> readme{"# Reference sprites", "",
                                    "Quillmoor's own module icons, in icon.txt format. Study them; never copy one.", ""};
    readme.insert(readme.end(), index.begin(), index.end());
    sdk.file("reference-sprites/README.md", joinLines(readme) + "\n");

    const std::string tool = (fs::path(bundlePath) / "Contents/Helpers/quillmoor-module").string();
    sdk.file("bin/quillmoor-module", moduleToolWrapperScript(tool, kit.string()), 0755);

    if (top.error || sdk.error) {
        fs::remove_all(staging, ec);
        return top.error ? top.error : sdk.error;
    }

    // Swap the folders in one step; the old kit then goes.
    const fs::path current = kit / "sdk";
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0) {
        if (std::rename(staging.c_str(), current.c_str()) != 0) {
            std::string why = "could not put sdk in place: " + SafeFile::errorText(errno);
            fs::remove_all(staging, ec);
            return why;
        }
        return std::nullopt;
    }
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, current.c_str(), RENAME_EXCHANGE) != 0) {
        // A file system without the exchange: move the old kit aside first.
        const fs::path old = kit / ".sdk-old";
        fs::remove_all(old, ec);
        if (std::rename(current.c_str(), old.c_str()) != 0 || std::rename(staging.c_str(), current.c_str()) != 0) {
            std::string why = "could not put sdk in place: " + SafeFile::errorText(errno);
            fs::remove_all(staging, ec);
            return why;
        }
        fs::remove_all(old, ec);
        return std::nullopt;
    }
    fs::remove_all(staging, ec);  // now the old kit; remove_all never follows links
    return std::nullopt;
}

void writeModuleKitIfNeeded(const std::string& kitFolder, const std::vector<ReferenceSprite>& sprites,
                            const std::string& bundlePath, const KitWriterEnvironment& environment) {
    const std::string expected = kitVersionMarker(bundlePath);
    SafeFile::Read marker = SafeFile::readBounded((fs::path(kitFolder) / ".kit-version").string(), 65536);
    if (marker.status == SafeFile::Read::Status::ok && marker.bytes == expected) return;
    auto log = [&](const std::string& error) {
        if (environment.log) environment.log("custom modules: kit write failed: " + error);
    };
    if (auto error = writeModuleKit(kitFolder, sprites, bundlePath, environment)) {
        log(*error);
        return;
    }
    std::string why;
    if (!SafeFile::writeAtomic((fs::path(kitFolder) / ".kit-version").string(), expected, 0644, &why))
        log("could not write .kit-version: " + why);
}
