/*
 * Draws a module's icon and card as PNG pictures and writes them into the module's .preview
 * folder. The exported entry at the end calls preview, which finds the module, checks it, parses
 * icon.txt and hands the baseline rows to the render functions. Those pass a drawing callback to
 * render, which owns the canvas, the scale and the encoding, while moduleToolIconColors turns rows
 * into colours. Callbacks give positions in points from the lower-left corner, and place and
 * rectAt turn them into Qt's top-left ones.
 */
#include "quillmoor-module/Preview/ModulePreview.h"

#include <cstdlib>
#include <functional>

#include <sys/stat.h>

#include <QBuffer>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include "QuillmoorModuleKit/Check/ModuleCheck.h"
#include "QuillmoorModuleKit/Files/SafeFile.h"
#include "QuillmoorModuleKit/Manifest/ManifestParser.h"
#include "QuillmoorModuleKit/Text/UnicodeText.h"
#include "QuillmoorTokens/Color.h"
#include "QuillmoorTokens/PixelGlyph.h"
#include "quillmoor-module/ModuleTool.h"

namespace {

// Pixels per point: a canvas of 176 x 96 points is an image of 352 x 192 pixels.
constexpr double kScale = 2.0;

// Text needs a GUI application. The tool never shows a window, so it runs on
// the offscreen platform unless one is named: no display is needed, and an
// unreachable one cannot stop it.
void ensureGuiApplication() {
    // Qt allows one application object per process, so one that is already there is used as it is.
    if (QCoreApplication::instance()) return;
    // Has to come before the constructor below, which is where Qt picks its platform.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt keeps references to argc and argv for as long as the application lives, so they are
    // static and the application is never deleted.
    static int argc = 1;
    static char name[] = "quillmoor-module";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

// Draws on a canvas of width x height points whose origin is its lower-left
// corner, and encodes it as PNG.
std::optional<QByteArray> render(int width, int height, const std::function<void(QPainter&, double height)>& draw) {
    QImage canvas(static_cast<int>(width * kScale), static_cast<int>(height * kScale), QImage::Format_RGBA8888);
    // An image is null when its size is invalid or its memory cannot be had.
    if (canvas.isNull()) return std::nullopt;
    // From here on painter coordinates are points, and Qt multiplies them by the ratio.
    canvas.setDevicePixelRatio(kScale);
    // A new QImage holds uninitialised memory, so the whole canvas is filled before anything is
    // drawn on it.
    canvas.fill(Quill::Color::void_.toQColor());
    {
        // The inner scope ends the painter before the canvas is encoded.
        QPainter painter(&canvas);
        if (!painter.isActive()) return std::nullopt;
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        draw(painter, height);
    }
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !canvas.save(&buffer, "PNG")) return std::nullopt;
    return png;
}

// A picture placed by its lower-left corner.
void place(QPainter& painter, double canvasHeight, const QImage& image, double x, double y) {
    // Height in points, not pixels. On a canvas 96 points high, a picture of 64 points at y 16
    // gets its top edge at 96 - 16 - 64 = 16.
    const double h = image.height() / image.devicePixelRatio();
    painter.drawImage(QPointF(x, canvasHeight - y - h), image);
}

// The same flip for a rectangle, where y is the lower edge: on the 190 point card, y 8 and height
// 174 put the top at 8.
QRectF rectAt(double canvasHeight, double x, double y, double w, double h) { return QRectF(x, canvasHeight - y - h, w, h); }

}  // namespace

// Replaces letters by those dimStep places lower in the palette, then draws them. Tones count from
// 1, so tone t reads entry t - 1 - dimStep, and a result below zero is held at entry 0: tone 2
// with dimStep 2 gives -1 and so entry 0. A character with tone 0 is kept, and a negative dimStep
// counts as 0.
QImage moduleToolIconColors(const std::vector<std::string>& rows, int dimStep, double cell) {
    const auto& palette = ModuleIcon::palette();
    std::vector<std::string> dimmed;
    dimmed.reserve(rows.size());
    for (const std::string& row : rows) {
        std::string out;
        // Goes by grapheme, not by byte, so a character of several bytes is passed on whole.
        for (const std::string& c : QuillModuleText::graphemes(row)) {
            int tone = ModuleIcon::tone(c);
            out += tone ? palette[static_cast<std::size_t>(std::max(0, tone - 1 - std::max(0, dimStep)))] : c;
        }
        dimmed.push_back(std::move(out));
    }
    PixelGlyph::Palette overrides{{"n", Quill::Color::night}, {"u", Quill::Color::dusk}};
    return PixelGlyph(dimmed).image(cell, false, std::nullopt, overrides, kScale).image;
}

// Off on the left, dimmed by two tones, and on at the right. Each icon is 64 points wide, so 16 +
// 64 + 16 + 64 + 16 fills the 176 points.
std::optional<QByteArray> moduleToolRenderIconCard(const std::vector<std::string>& rows) {
    return render(176, 96, [&](QPainter& p, double h) {
        place(p, h, moduleToolIconColors(rows, 2, 2), 16, 16);
        place(p, h, moduleToolIconColors(rows, 0, 2), 96, 16);
    });
}

std::optional<QByteArray> moduleToolRenderIconPage(const std::vector<std::string>& rows) {
    return render(128, 128, [&](QPainter& p, double h) { place(p, h, moduleToolIconColors(rows, 0, 3), 16, 16); });
}

// Puts the module's icon at small size between the first two references, then enlarged under a
// grid. References after the second are not drawn, and with none the icon stands alone.
std::optional<QByteArray> moduleToolRenderIconSheet(const std::vector<std::vector<std::string>>& references,
                                                    const std::vector<std::string>& rows) {
    // Holds pointers to the caller's rows, which is enough because render calls the callback
    // before it returns.
    std::vector<const std::vector<std::string>*> small;
    if (!references.empty()) small.push_back(&references[0]);
    small.push_back(&rows);
    if (references.size() > 1) small.push_back(&references[1]);
    return render(512, 288, [&](QPainter& p, double h) {
        for (std::size_t i = 0; i < small.size(); ++i)
            place(p, h, moduleToolIconColors(*small[i], 0, 2), 16 + 80.0 * static_cast<double>(i), 16);
        // The enlarged icon sits 8 points right of the last small picture, so
        // with three of them it and its grid still fit the sheet.
        const double x = 8 + 80.0 * static_cast<double>(small.size());
        // With three small pictures x is 248, so the 256 points of the enlarged icon end at 504 of
        // 512.
        place(p, h, moduleToolIconColors(rows, 0, 8), x, 16);
        const QColor grid = Quill::Color::textDim.withAlpha(0.25).toQColor();
        // A line every 4 cells, or 32 points. The loop includes 32 so that the far edge gets its
        // line too.
        for (int k = 0; k <= 32; k += 4) {
            p.fillRect(rectAt(h, x + 8 * k, 16, 1, 256), grid);
            p.fillRect(rectAt(h, x, 16 + 8 * k, 256, 1), grid);
        }
    });
}

// Fonts need the GUI application, so it is started before anything is drawn. From the bottom up
// the tagline has points 14 to 74, the name 74 to 96 and the icon 106 to 170; moving one means
// checking its neighbours.
std::optional<QByteArray> moduleToolRenderCard(const std::vector<std::string>& rows, const CustomModuleManifest& manifest) {
    ensureGuiApplication();
    return render(220, 190, [&](QPainter& p, double h) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        QPainterPath plate;
        plate.addRoundedRect(rectAt(h, 8, 8, 204, 174), 12, 12);
        p.fillPath(plate, Quill::Color::night.toQColor());
        place(p, h, moduleToolIconColors(rows, 0, 2), 20, 106);

        QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setPixelSize(14);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Quill::Color::text.toQColor());
        p.drawText(rectAt(h, 20, 74, 180, 22), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   QString::fromStdString(manifest.name));
        font.setPixelSize(11);
        font.setBold(false);
        p.setFont(font);
        p.setPen(Quill::Color::textDim.toQColor());
        p.drawText(rectAt(h, 20, 14, 180, 60), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   QString::fromStdString(manifest.tagline));
    });
}

namespace {

int preview(ModuleTool& tool, const std::string& id) {
    ModuleTool::Folder folder = tool.existingModule(id);
    if (folder.status) return folder.status;
    const auto others = tool.referenceIcons(id);
    ModuleCheck check = ModuleCheck::run(folder.path, others);

    SafeFile::Read iconRead = SafeFile::readBounded(folder.path + "/" + ModuleCheck::iconFile, ModuleLimits::iconBytes);
    // A file that is unreadable or not valid UTF-8 goes on as empty text, so the parser alone
    // decides whether there is an icon.
    std::string iconText = iconRead.status == SafeFile::Read::Status::ok && QuillModuleText::isValidUtf8(iconRead.bytes)
                               ? iconRead.bytes
                               : std::string();
    std::optional<ModuleIcon> icon = ModuleIcon::parse(iconText, ModuleCheck::iconFile).icon;
    // Returns before .preview is made, so an icon that cannot be drawn leaves the module folder as
    // it was.
    if (!icon) {
        tool.print(check.report());
        return tool.fail("The icon cannot be drawn until icon.txt has 32 rows of 32 cells. Fix the errors above first.", 1);
    }
    const std::vector<std::string> rows = icon->onBaseline().rows;

    // Previews are written only into a real folder inside the module: a
    // link in place of the module folder or of .preview is never followed.
    SafeFile::Fd moduleDir = SafeFile::openDirectory(folder.path);
    SafeFile::Fd previewDir;
    // The result of mkdirat is not used: it fails when .preview already exists, and the open that
    // follows decides whether there is a folder to write into.
    if (moduleDir) {
        ::mkdirat(moduleDir.get(), ".preview", 0755);
        previewDir = SafeFile::openDirectoryAt(moduleDir.get(), ".preview");
    }
    std::vector<std::string> written;
    // Writes relative to the open folder, not by path. A picture that was not rendered or not
    // written is missing from the list and leaves the exit status alone.
    auto save = [&](const char* name, const std::optional<QByteArray>& png) {
        if (!png || !previewDir) return;
        std::string why;
        if (SafeFile::writeAtomicAt(previewDir.get(), name, std::string_view(png->constData(), static_cast<std::size_t>(png->size())), 0644, &why))
            written.push_back(std::string(".preview/") + name);
    };

    std::vector<std::vector<std::string>> sprites;
    // Takes at most two references whose names start with "Quillmoor's", which passes over the
    // icons of other modules.
    for (const auto& ref : others)
        if (ref.name.rfind("Quillmoor's", 0) == 0 && sprites.size() < 2) sprites.push_back(ref.icon.rows);

    save("icon-card.png", moduleToolRenderIconCard(rows));
    save("icon-page.png", moduleToolRenderIconPage(rows));
    save("icon-sheet.png", moduleToolRenderIconSheet(sprites, rows));
    // The card needs a manifest that parses; without one the three icon pictures are still
    // written.
    SafeFile::Read manifestRead = SafeFile::readBounded(folder.path + "/" + ModuleCheck::manifestFile, ModuleLimits::manifestBytes);
    if (manifestRead.status == SafeFile::Read::Status::ok)
        if (auto manifest = ManifestParser::parse(manifestRead.bytes).manifest)
            save("card.png", moduleToolRenderCard(rows, *manifest));

    tool.print(check.report());
    std::string files;
    for (std::size_t i = 0; i < written.size(); ++i) files += (i ? ", " : "") + written[i];
    tool.print("Wrote " + files + " in modules/" + id + ". Off is shown dimmed; Quillmoor draws the exact look.");
    // Warnings alone end with 0 here, while the check command ends with 3 for them.
    return check.hasErrors() ? 1 : 0;
}

}  // namespace

// The preview command's entry, looked up by name when the tool loads this
// library: the drawing libraries are loaded only for previews.
extern "C" int quillmoorModuleToolPreview(ModuleTool* tool, const char* id) {
    // Standard error carries the tool's own failures only, never Qt's notes.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return preview(*tool, id);
}
