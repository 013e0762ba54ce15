#pragma once

// The Settings benchmarks' floor: a plain Qt Widgets window of content like
// the Settings window's, and what a running application has done before its
// Settings window can open, done the same way for every window timed.

#include "Quillmoor/Interface/Settings/SettingsWindow.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "QuillmoorDesign/Type/QuillTextStyle.h"
#include "QuillmoorDesign/Type/TextDrawing.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace SettingsFloor {


inline QLabel* label(const QString& text, const Quill::TextStyle& style, bool wraps = false) {
    auto* l = new QLabel(text);
    l->setFont(style.font());
    l->setWordWrap(wraps);
    return l;
}

// The Settings window's content in standard widgets: the sidebar, the
// Modules pane's header, search field and filter, and a card per module of
// the catalog, grouped under the groups' titles, three to a row.
inline QWidget* similarWindow() {
    auto* window = new QWidget;
    auto* row = new QHBoxLayout(window);
    row->setContentsMargins(0, 0, 0, 0);
    auto* sidebar = new QListWidget;
    sidebar->setFixedWidth(180);
    sidebar->setFont(Quill::TextStyle::body.font());
    sidebar->addItems({QStringLiteral("Modules"), QStringLiteral("App"), QStringLiteral("General"), QStringLiteral("About")});
    row->addWidget(sidebar);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->addWidget(label(QStringLiteral("Modules"), Quill::TextStyle::display));
    column->addWidget(label(QStringLiteral("Turn on what Quillmoor does for you, and open a module to set it up."), Quill::TextStyle::secondary, true));
    auto* tools = new QHBoxLayout;
    auto* search = new QLineEdit;
    search->setPlaceholderText(QStringLiteral("Search modules"));
    tools->addWidget(search);
    tools->addWidget(new QPushButton(QStringLiteral("All")));
    tools->addWidget(new QPushButton(QStringLiteral("On")));
    column->addLayout(tools);
    const ModuleCatalog& catalog = ModuleCatalog::shared();
    for (const auto& group : catalog.groups) {
        auto* grid = new QGridLayout;
        int n = 0;
        for (const auto& m : catalog.modules) {
            if (m.group != group.id || m.role != QuillModule::Role::module) continue;
            auto* card = new QFrame;
            card->setFrameShape(QFrame::StyledPanel);
            auto* inside = new QVBoxLayout(card);
            inside->addWidget(label(QString::fromStdString(m.name), Quill::TextStyle::headline));
            inside->addWidget(label(QString::fromStdString(m.taglineSource), Quill::TextStyle::secondary, true));
            inside->addWidget(new QCheckBox(QStringLiteral("On")));
            grid->addWidget(card, n / 3, n % 3);
            ++n;
        }
        if (n == 0) {
            delete grid;
            continue;
        }
        column->addWidget(label(QString::fromStdString(group.name).toUpper(), Quill::TextStyle::eyebrow));
        column->addLayout(grid);
    }
    scroll->setWidget(page);
    row->addWidget(scroll);
    return window;
}

// What a running application has done before Settings can open: a line of
// text measured and drawn (which fills the font database and loads a face),
// and the faces prepared at launch.
inline void warmUp() {
    Quill::Text::Block block;
    block.runs.push_back(Quill::Text::run(Quill::TextStyle::body, QStringLiteral("Quillmoor")));
    QImage image(200, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    Quill::Text::draw(painter, block, QRectF(QPointF(0, 0), Quill::Text::measure(block)));
    SettingsWindowController::prepareFaces();
}

}  // namespace SettingsFloor
