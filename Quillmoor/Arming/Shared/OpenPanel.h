#pragma once

// The Mac's open panel over the simulated Mac's folders: what a user picks a
// file or an application with. The folder shown is a logical path of the
// simulated Mac ("/Applications"), read through the workspace, so an
// application installed there (quillmoor-sim app install) can be chosen; the
// panel answers with logical paths. It is configured as the Mac's panel is:
// what may be chosen, how many, whether packages open as folders, and which
// kinds of file are allowed (the others show dimmed).
//
// Main thread only. `OpenPanel::begin` runs it as a sheet on a window (or
// free-standing) and calls its completion exactly once, after it closes.

#include <QDialog>
#include <QElapsedTimer>

#include <functional>
#include <string>
#include <vector>

#include "Platform/Workspace/RunningApplications.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class OpenPanelRow;
class OpenPanelList;

struct OpenPanelConfiguration {
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    bool treatsFilePackagesAsDirectories = false;
    // Only the application type is allowed; other files show dimmed.
    bool applicationsOnly = false;
    std::string directory = "/";
    std::string prompt = "Open";
};

class OpenPanel : public QDialog {
    Q_OBJECT
public:
    explicit OpenPanel(OpenPanelConfiguration configuration, QWidget* parent = nullptr);

    // Runs a panel as a sheet on `window` when given, else free-standing;
    // `done` gets the chosen logical paths when the user confirmed, nothing
    // when the user cancelled. Returns the panel, which deletes itself once closed.
    static OpenPanel* begin(QWidget* window, OpenPanelConfiguration configuration,
                            std::function<void(std::vector<std::string>)> done);

    const OpenPanelConfiguration& configuration() const { return configuration_; }
    const std::string& directory() const { return directory_; }
    void showFolder(const std::string& folder);
    // The items shown, in order.
    const std::vector<Workspace::FolderItem>& items() const { return items_; }
    // The logical paths of the selected items.
    std::vector<std::string> selectedPaths() const;
    // Whether an item may be chosen, and whether it opens as a folder.
    bool isChoosable(const Workspace::FolderItem& item) const;
    bool opensAsFolder(const Workspace::FolderItem& item) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class OpenPanelRow;
    void display(const std::string& folder);
    void pressed(int index, Qt::KeyboardModifiers modifiers);
    void activated(int index);
    void confirm();
    void moveSelection(int step);
    void typeSelect(const QString& typed);
    void refreshButtons();

    OpenPanelConfiguration configuration_;
    std::string directory_;
    std::vector<std::string> history_;
    std::vector<Workspace::FolderItem> items_;
    std::vector<OpenPanelRow*> rows_;
    std::vector<int> selected_;
    QToolButton* back_ = nullptr;
    QLabel* title_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    OpenPanelList* listView_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QString typed_;
    QElapsedTimer typing_;
    QPushButton* choose_ = nullptr;
};
