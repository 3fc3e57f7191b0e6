// The main window's ribbon: an application menu with the recent-file list, tabs of captioned groups with
// large and small buttons, drop-down buttons and check boxes. Every button shows a QAction; all command
// state (enabled, checked, caption, picture) lives on the actions, the ribbon only mirrors it.
// GUI thread only.
#pragma once

#include <QAction>
#include <QList>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

class QBoxLayout;
class QFrame;
class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QVBoxLayout;

class TRibbon : public QWidget
{
    Q_OBJECT

public:
    enum class Look { Obsidian, Silver };

    // Properties of an action naming its pictures: an index into the large lists (32 x 32, shown by large
    // buttons) and one into the small lists (16 x 16, shown by small buttons and menu items); the
    // disabled lists serve disabled actions. -1 or an index beyond a list: no picture from that list
    // (a small place then scales the large picture down).
    static constexpr const char *ImageIndexProperty = "imageIndex";
    static constexpr const char *SmallImageIndexProperty = "smallImageIndex";

    explicit TRibbon(QWidget *parent = nullptr);

    void SetImageLists(const QList<QPixmap> &small, const QList<QPixmap> &large,
                       const QList<QPixmap> &largeDisabled, const QList<QPixmap> &smallDisabled);
    // Rebuilds an action's icon from its image index; call after changing the index.
    void UpdateActionIcon(QAction *action) const;

    int AddTab(const QString &caption);
    QStringList TabCaptions() const;
    void SetCurrentTab(int tab);
    int CurrentTab() const;

    // A group is a column of the tab's page; the returned index names it in the calls below.
    int AddGroup(int tab, const QString &caption);
    QStringList GroupCaptions(int tab) const;
    void AddLargeButton(int group, QAction *action);
    // Small buttons and check boxes stack three to a column.
    void AddSmallButton(int group, QAction *action);
    void AddCheckBox(int group, QAction *action);
    // A drop-down shows the parent action and opens the list of items (a null item is a separator, an
    // item with a menu of its own opens a sub-list).
    void AddDropDown(int group, QAction *parent, const QList<QAction *> &items, bool large);

    // Application menu: commands on the left (null = separator), the recent list on the right under the
    // given caption, and one option item at the bottom.
    void SetApplicationMenu(const QString &recentCaption, const QList<QAction *> &items, QAction *option);
    void SetRecentItems(const QStringList &fileNames);
    QStringList RecentItems() const { return recent_; }
    void SetRecentItemsEnabled(bool enabled);
    void ShowApplicationMenu();
    QWidget *ApplicationMenu() const;

    void SetDocumentName(const QString &name);
    QString DocumentName() const { return documentName_; }

    void SetLook(Look look);
    Look CurrentLook() const { return look_; }

signals:
    // The user picked a recent file in the application menu (index 0 = the top of the list).
    void RecentItemClicked(const QString &fileName, int index);

private:
    struct Group
    {
        int tab = 0;
        QFrame *frame = nullptr;
        QHBoxLayout *content = nullptr;
        QVBoxLayout *smallColumn = nullptr;
        int smallCount = 0;
        QString caption;
    };

    QToolButton *MakeButton(QAction *action, bool large);
    QVBoxLayout *SmallColumn(Group &group);
    QIcon MakeIcon(int large, int small) const;
    void RebuildRecentList();

    QToolButton *appButton_ = nullptr;
    QTabBar *tabs_ = nullptr;
    QStackedWidget *pages_ = nullptr;
    QLabel *documentLabel_ = nullptr;
    QList<QHBoxLayout *> pageLayouts_;
    QList<Group> groups_;

    QFrame *menuPopup_ = nullptr;
    QVBoxLayout *menuCommands_ = nullptr;
    QVBoxLayout *menuRecent_ = nullptr;
    QLabel *recentCaption_ = nullptr;
    QHBoxLayout *menuBottom_ = nullptr;
    QStringList recent_;
    bool recentEnabled_ = true;

    QList<QPixmap> small_, large_, largeDisabled_, smallDisabled_;
    QString documentName_;
    Look look_ = Look::Obsidian;
};
