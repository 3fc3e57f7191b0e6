/*
 * The ribbon is assembled by its caller: AddTab returns a tab number, AddGroup takes it and
 * returns a group number, and the Add functions place controls in that group. Nearly all controls
 * are views of a QAction, so text, icon, enabled and checked state are changed on the action and
 * the control follows. Tabs, stacked pages and page layouts share one index and are added
 * together. The application menu is a popup with fixed commands and a recent-file list that is
 * rebuilt whenever its entries or enabled state change. One style sheet per look colours
 * everything through object names.
 */
#include "app/Ribbon.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// How many small controls SmallColumn stacks before it starts another column.
constexpr int SmallPerColumn = 3;

// The selectors match the object names set in the code below, and small="true" matches the
// property set by MakeButton. A name changed on one side only loses its styling without any error.
const char *ObsidianSheet = R"(
TRibbon { background: #26282c; }
QTabBar#ribbonTabs { background: transparent; }
QTabBar#ribbonTabs::tab { color: #c9ccd1; background: transparent; padding: 4px 16px 5px 16px;
    margin-right: 2px; border: 1px solid transparent; border-bottom: none; }
QTabBar#ribbonTabs::tab:selected { color: #ffffff; background: #34373c; border-color: #4a4e55; }
QTabBar#ribbonTabs::tab:hover:!selected { color: #ffffff; background: #303338; }
QStackedWidget#ribbonPages { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #393c42, stop:1 #2e3035);
    border-top: 1px solid #4a4e55; border-bottom: 1px solid #1b1c1f; }
QFrame#ribbonGroup { background: transparent; border: none; border-right: 1px solid #4a4e55; }
QLabel#ribbonGroupCaption { color: #9aa0a8; font-size: 11px; }
QLabel#ribbonDocument { color: #c9ccd1; }
QToolButton#ribbonButton { color: #e6e8eb; background: transparent; border: 1px solid transparent;
    border-radius: 3px; padding: 2px; }
QToolButton#ribbonButton:hover { background: #474b52; border-color: #5d626a; }
QToolButton#ribbonButton:pressed, QToolButton#ribbonButton:checked { background: #2a5d8f; border-color: #3d7cbb; }
QToolButton#ribbonButton:disabled { color: #6f747b; }
QToolButton#ribbonButton::menu-indicator { subcontrol-position: bottom center; subcontrol-origin: padding; }
QToolButton#ribbonButton[small="true"] { padding-right: 12px; }
QToolButton#ribbonButton[small="true"]::menu-indicator { subcontrol-position: right center; }
QCheckBox#ribbonCheck { color: #e6e8eb; spacing: 6px; padding: 2px 4px; }
QCheckBox#ribbonCheck:disabled { color: #6f747b; }
QToolButton#ribbonAppButton { color: #ffffff; background: #1f6fbf; border: 1px solid #175a9c; border-radius: 2px;
    padding: 3px 14px; font-weight: bold; }
QToolButton#ribbonAppButton:hover { background: #2a80d6; }
QFrame#ribbonMenu { background: #2e3035; border: 1px solid #1b1c1f; }
QFrame#ribbonMenu QToolButton { color: #e6e8eb; background: transparent; border: 1px solid transparent;
    padding: 3px 8px; text-align: left; }
QFrame#ribbonMenu QToolButton:hover { background: #474b52; border-color: #5d626a; }
QFrame#ribbonMenu QToolButton:disabled { color: #6f747b; }
QFrame#ribbonMenuRecent { background: #34373c; border-left: 1px solid #4a4e55; }
QPushButton#ribbonRecentItem { color: #e6e8eb; background: transparent; border: 1px solid transparent;
    text-align: left; padding: 4px 8px; }
QPushButton#ribbonRecentItem:hover { background: #474b52; border-color: #5d626a; }
QPushButton#ribbonRecentItem:disabled { color: #9aa0a8; }
QLabel#ribbonMenuCaption { color: #ffffff; font-weight: bold; padding: 4px 6px; border-bottom: 1px solid #4a4e55; }
QFrame#ribbonMenuSeparator { background: #4a4e55; max-height: 1px; min-height: 1px; }
)";

// The light counterpart, with the same selectors as the dark sheet; a control styled in one needs
// its rule in the other too.
const char *SilverSheet = R"(
TRibbon { background: #dde2e8; }
QTabBar#ribbonTabs { background: transparent; }
QTabBar#ribbonTabs::tab { color: #2c3035; background: transparent; padding: 4px 16px 5px 16px;
    margin-right: 2px; border: 1px solid transparent; border-bottom: none; }
QTabBar#ribbonTabs::tab:selected { color: #111417; background: #f7f8fa; border-color: #b4bcc6; }
QTabBar#ribbonTabs::tab:hover:!selected { background: #e9edf2; }
QStackedWidget#ribbonPages { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f9fafb, stop:1 #e8ecf0);
    border-top: 1px solid #b4bcc6; border-bottom: 1px solid #b4bcc6; }
QFrame#ribbonGroup { background: transparent; border: none; border-right: 1px solid #c7cdd5; }
QLabel#ribbonGroupCaption { color: #5b626b; font-size: 11px; }
QLabel#ribbonDocument { color: #2c3035; }
QToolButton#ribbonButton { color: #1d2024; background: transparent; border: 1px solid transparent;
    border-radius: 3px; padding: 2px; }
QToolButton#ribbonButton:hover { background: #dcebfa; border-color: #98c1ea; }
QToolButton#ribbonButton:pressed, QToolButton#ribbonButton:checked { background: #bcd7f3; border-color: #6fa5dc; }
QToolButton#ribbonButton:disabled { color: #9aa1a9; }
QToolButton#ribbonButton::menu-indicator { subcontrol-position: bottom center; subcontrol-origin: padding; }
QToolButton#ribbonButton[small="true"] { padding-right: 12px; }
QToolButton#ribbonButton[small="true"]::menu-indicator { subcontrol-position: right center; }
QCheckBox#ribbonCheck { color: #1d2024; spacing: 6px; padding: 2px 4px; }
QCheckBox#ribbonCheck:disabled { color: #9aa1a9; }
QToolButton#ribbonAppButton { color: #ffffff; background: #2b6cb0; border: 1px solid #215a94; border-radius: 2px;
    padding: 3px 14px; font-weight: bold; }
QToolButton#ribbonAppButton:hover { background: #3a7dc4; }
QFrame#ribbonMenu { background: #f7f8fa; border: 1px solid #8d96a1; }
QFrame#ribbonMenu QToolButton { color: #1d2024; background: transparent; border: 1px solid transparent;
    padding: 3px 8px; text-align: left; }
QFrame#ribbonMenu QToolButton:hover { background: #dcebfa; border-color: #98c1ea; }
QFrame#ribbonMenu QToolButton:disabled { color: #9aa1a9; }
QFrame#ribbonMenuRecent { background: #ffffff; border-left: 1px solid #c7cdd5; }
QPushButton#ribbonRecentItem { color: #1d2024; background: transparent; border: 1px solid transparent;
    text-align: left; padding: 4px 8px; }
QPushButton#ribbonRecentItem:hover { background: #dcebfa; border-color: #98c1ea; }
QPushButton#ribbonRecentItem:disabled { color: #5b626b; }
QLabel#ribbonMenuCaption { color: #1d2024; font-weight: bold; padding: 4px 6px; border-bottom: 1px solid #c7cdd5; }
QFrame#ribbonMenuSeparator { background: #c7cdd5; max-height: 1px; min-height: 1px; }
)";

// The one-pixel height and the colour come from the style sheet, so the frame draws no line of its
// own.
QFrame *MenuSeparator(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setObjectName(QStringLiteral("ribbonMenuSeparator"));
    line->setFrameShape(QFrame::NoFrame);
    return line;
}

} // namespace

TRibbon::TRibbon(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("rib_Main"));
    // A plain QWidget subclass does not paint its style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 4, 0, 0);
    outer->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(5, 0, 8, 0);
    top->setSpacing(6);
    appButton_ = new QToolButton(this);
    appButton_->setObjectName(QStringLiteral("ribbonAppButton"));
    appButton_->setText(tr("File"));
    appButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Ribbon controls take no focus, so a click leaves the keyboard with the widget that had it.
    appButton_->setFocusPolicy(Qt::NoFocus);
    connect(appButton_, &QToolButton::clicked, this, &TRibbon::ShowApplicationMenu);
    top->addWidget(appButton_, 0, Qt::AlignBottom);
    tabs_ = new QTabBar(this);
    tabs_->setObjectName(QStringLiteral("ribbonTabs"));
    tabs_->setDrawBase(false);
    tabs_->setExpanding(false);
    tabs_->setFocusPolicy(Qt::NoFocus);
    top->addWidget(tabs_, 0, Qt::AlignBottom);
    top->addStretch(1);
    documentLabel_ = new QLabel(this);
    documentLabel_->setObjectName(QStringLiteral("ribbonDocument"));
    top->addWidget(documentLabel_, 0, Qt::AlignVCenter);
    outer->addLayout(top);

    pages_ = new QStackedWidget(this);
    pages_->setObjectName(QStringLiteral("ribbonPages"));
    // A fixed height keeps the area below from moving when another tab is chosen.
    pages_->setFixedHeight(104);
    outer->addWidget(pages_);
    // Works because AddTab adds one page and one tab per call, so their indexes agree.
    connect(tabs_, &QTabBar::currentChanged, pages_, &QStackedWidget::setCurrentIndex);

    // Qt::Popup makes this a window of its own that closes on a click outside it; the ribbon still
    // owns it.
    menuPopup_ = new QFrame(this, Qt::Popup);
    menuPopup_->setObjectName(QStringLiteral("ribbonMenu"));
    menuPopup_->setAttribute(Qt::WA_StyledBackground, true);
    auto *menuOuter = new QVBoxLayout(menuPopup_);
    menuOuter->setContentsMargins(1, 1, 1, 1);
    menuOuter->setSpacing(0);
    auto *columns = new QHBoxLayout;
    columns->setSpacing(0);
    menuCommands_ = new QVBoxLayout;
    menuCommands_->setContentsMargins(4, 4, 4, 4);
    menuCommands_->setSpacing(1);
    columns->addLayout(menuCommands_);
    auto *recentFrame = new QFrame(menuPopup_);
    recentFrame->setObjectName(QStringLiteral("ribbonMenuRecent"));
    recentFrame->setMinimumWidth(320);
    auto *recentLayout = new QVBoxLayout(recentFrame);
    recentLayout->setContentsMargins(4, 4, 4, 4);
    recentLayout->setSpacing(1);
    recentCaption_ = new QLabel(recentFrame);
    recentCaption_->setObjectName(QStringLiteral("ribbonMenuCaption"));
    recentLayout->addWidget(recentCaption_);
    // A layout of its own, so RebuildRecentList can empty it without touching the caption above or
    // the stretch below.
    menuRecent_ = new QVBoxLayout;
    menuRecent_->setSpacing(1);
    recentLayout->addLayout(menuRecent_);
    recentLayout->addStretch(1);
    columns->addWidget(recentFrame, 1);
    menuOuter->addLayout(columns, 1);
    menuBottom_ = new QHBoxLayout;
    menuBottom_->setContentsMargins(4, 2, 4, 4);
    // The leading stretch pushes what SetApplicationMenu adds later to the right edge.
    menuBottom_->addStretch(1);
    menuOuter->addWidget(MenuSeparator(menuPopup_));
    menuOuter->addLayout(menuBottom_);

    // Comes last because SetLook also styles menuPopup_, which must exist by then.
    SetLook(Look::Obsidian);
}

// Only stores the lists; icons already made keep their old pictures until UpdateActionIcon runs
// again for their actions. The same index picks the normal and the disabled picture of a size.
void TRibbon::SetImageLists(const QList<QPixmap> &small, const QList<QPixmap> &large,
                            const QList<QPixmap> &largeDisabled, const QList<QPixmap> &smallDisabled)
{
    small_ = small;
    large_ = large;
    largeDisabled_ = largeDisabled;
    smallDisabled_ = smallDisabled;
}

// Puts both sizes into one icon, from which Qt picks by the icon size of the control. An index
// outside its list, -1 included, just adds no pixmap; without a disabled picture Qt derives a
// greyed one from the normal picture.
QIcon TRibbon::MakeIcon(int large, int small) const
{
    QIcon icon;
    if (small >= 0 && small < small_.size())
        icon.addPixmap(small_[small], QIcon::Normal);
    if (large >= 0 && large < large_.size())
        icon.addPixmap(large_[large], QIcon::Normal);
    if (small >= 0 && small < smallDisabled_.size())
        icon.addPixmap(smallDisabled_[small], QIcon::Disabled);
    if (large >= 0 && large < largeDisabled_.size())
        icon.addPixmap(largeDisabled_[large], QIcon::Disabled);
    return icon;
}

void TRibbon::UpdateActionIcon(QAction *action) const
{
    // A missing property must become -1: converted directly it would give 0, which is the first
    // image.
    const QVariant large = action->property(ImageIndexProperty);
    const QVariant small = action->property(SmallImageIndexProperty);
    action->setIcon(MakeIcon(large.isValid() ? large.toInt() : -1, small.isValid() ? small.toInt() : -1));
}

int TRibbon::AddTab(const QString &caption)
{
    auto *page = new QWidget(pages_);
    auto *layout = new QHBoxLayout(page);
    layout->setContentsMargins(4, 3, 4, 0);
    layout->setSpacing(0);
    // This stretch stays the last item of the page and keeps the groups packed to the left;
    // AddGroup inserts in front of it.
    layout->addStretch(1);
    pages_->addWidget(page);
    pageLayouts_.append(layout);
    // The page is already in place when the tab appears, so the returned number is valid for
    // AddGroup at once.
    return tabs_->addTab(caption);
}

QStringList TRibbon::TabCaptions() const
{
    QStringList captions;
    for (int i = 0; i < tabs_->count(); ++i)
        captions.append(tabs_->tabText(i));
    return captions;
}

void TRibbon::SetCurrentTab(int tab)
{
    tabs_->setCurrentIndex(tab);
}

int TRibbon::CurrentTab() const
{
    return tabs_->currentIndex();
}

// tab must be a number returned by AddTab; it is used as an index without a check. The returned
// group number is a position in groups_, which is only appended to here, so it stays valid as more
// groups are added.
int TRibbon::AddGroup(int tab, const QString &caption)
{
    Group group;
    group.tab = tab;
    group.caption = caption;
    group.frame = new QFrame(pages_->widget(tab));
    group.frame->setObjectName(QStringLiteral("ribbonGroup"));
    auto *column = new QVBoxLayout(group.frame);
    column->setContentsMargins(4, 0, 5, 2);
    column->setSpacing(0);
    group.content = new QHBoxLayout;
    group.content->setSpacing(2);
    // The controls get all spare height, which holds the caption at the bottom edge.
    column->addLayout(group.content, 1);
    auto *label = new QLabel(caption, group.frame);
    label->setObjectName(QStringLiteral("ribbonGroupCaption"));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    column->addWidget(label);
    QHBoxLayout *page = pageLayouts_[tab];
    // Inserted before the trailing stretch: with two groups present the count is 3, so the third
    // goes in at 2.
    page->insertWidget(page->count() - 1, group.frame);
    groups_.append(group);
    return int(groups_.size()) - 1;
}

QStringList TRibbon::GroupCaptions(int tab) const
{
    QStringList captions;
    for (const Group &group : groups_) {
        if (group.tab == tab)
            captions.append(group.caption);
    }
    return captions;
}

QToolButton *TRibbon::MakeButton(QAction *action, bool large)
{
    // Created without a parent; the layout it is added to gives it one.
    auto *button = new QToolButton;
    button->setObjectName(QStringLiteral("ribbonButton"));
    // From here on the button shows the action's text, icon, tooltip and state, and a click
    // triggers the action.
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    if (large) {
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(32, 32));
        button->setMinimumWidth(54);
        // A large button fills the height of its group, while a small one keeps its natural height
        // and stretches sideways to its column's width.
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    } else {
        // Set before the button is placed in the ribbon, so the [small="true"] rules apply when it
        // is first styled.
        button->setProperty("small", true);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setIconSize(QSize(16, 16));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    return button;
}

// Returns the column for the next small control and counts that control at once, so each call must
// be followed by exactly one insertion. With four small controls, the first opens a column, the
// second and third join it, and the fourth finds the count at 3 and opens a new one.
QVBoxLayout *TRibbon::SmallColumn(Group &group)
{
    if (!group.smallColumn || group.smallCount == SmallPerColumn) {
        group.smallColumn = new QVBoxLayout;
        group.smallColumn->setSpacing(1);
        // Callers insert before this stretch, which keeps a partly filled column aligned to the
        // top.
        group.smallColumn->addStretch(1);
        group.content->addLayout(group.smallColumn);
        group.smallCount = 0;
    }
    ++group.smallCount;
    return group.smallColumn;
}

void TRibbon::AddLargeButton(int group, QAction *action)
{
    Group &g = groups_[group];
    // Closes the current column, so a small control added later starts a new one to the right of
    // this button and the order of the calls is kept. The old count does not matter, as a null
    // column resets it.
    g.smallColumn = nullptr;
    g.content->addWidget(MakeButton(action, true));
}

void TRibbon::AddSmallButton(int group, QAction *action)
{
    QVBoxLayout *column = SmallColumn(groups_[group]);
    column->insertWidget(column->count() - 1, MakeButton(action, false));
}

void TRibbon::AddCheckBox(int group, QAction *action)
{
    // Without this, triggering the action would not change its checked state.
    action->setCheckable(true);
    auto *box = new QCheckBox;
    box->setObjectName(QStringLiteral("ribbonCheck"));
    box->setFocusPolicy(Qt::NoFocus);
    // Copies the action's state into the box with the box's signals blocked, so listeners do not
    // take the copy for a change by the user. The ampersand marking a shortcut letter is removed
    // from a copy of the text; the action keeps its own.
    auto mirror = [box, action] {
        const QSignalBlocker quiet(box);
        box->setText(QString(action->text()).remove(QLatin1Char('&')));
        box->setChecked(action->isChecked());
        box->setEnabled(action->isEnabled());
        box->setToolTip(action->toolTip());
    };
    // The box is the context object, so the connection ends with it and the captured pointer is
    // not used afterwards.
    connect(action, &QAction::changed, box, mirror);
    connect(box, &QCheckBox::clicked, action, [box, action] {
        // The action owns the state: its handler decides, the box follows.
        action->trigger();
        // The click has already flipped the box. If the handler put the action back, this returns
        // the box to match it.
        const QSignalBlocker quiet(box);
        box->setChecked(action->isChecked());
    });
    // The changed signal reports later changes only, so the starting state is copied by hand.
    mirror();
    QVBoxLayout *column = SmallColumn(groups_[group]);
    column->insertWidget(column->count() - 1, box);
}

void TRibbon::AddDropDown(int group, QAction *parent, const QList<QAction *> &items, bool large)
{
    // Owned by the ribbon, because setMenu does not take ownership of the menu.
    auto *menu = new QMenu(this);
    for (QAction *item : items) {
        // A null entry in items stands for a separator.
        if (item)
            menu->addAction(item);
        else
            menu->addSeparator();
    }
    QToolButton *button = MakeButton(parent, large);
    button->setMenu(menu);
    // A press opens the menu directly, so a click does not trigger the parent action; that action
    // supplies the button's look and enabled state.
    button->setPopupMode(QToolButton::InstantPopup);
    if (large) {
        // As in AddLargeButton, later small controls must begin a new column.
        groups_[group].smallColumn = nullptr;
        groups_[group].content->addWidget(button);
    } else {
        QVBoxLayout *column = SmallColumn(groups_[group]);
        column->insertWidget(column->count() - 1, button);
    }
}

// Appends to the menu and does not clear it, so a second call would add its entries after those of
// the first. A null item makes a separator, and a null option leaves the bottom row empty.
void TRibbon::SetApplicationMenu(const QString &recentCaption, const QList<QAction *> &items, QAction *option)
{
    recentCaption_->setText(recentCaption);
    for (QAction *item : items) {
        if (!item) {
            menuCommands_->addWidget(MenuSeparator(menuPopup_));
            continue;
        }
        auto *button = new QToolButton(menuPopup_);
        button->setDefaultAction(item);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setIconSize(QSize(16, 16));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setMinimumWidth(170);
        button->setMinimumHeight(30);
        button->setAutoRaise(true);
        // A popup does not close by itself when a button inside it is used.
        connect(button, &QToolButton::triggered, menuPopup_, &QWidget::hide);
        menuCommands_->addWidget(button);
    }
    menuCommands_->addStretch(1);
    if (option) {
        auto *button = new QToolButton(menuPopup_);
        button->setDefaultAction(option);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setIconSize(QSize(16, 16));
        button->setAutoRaise(true);
        connect(button, &QToolButton::triggered, menuPopup_, &QWidget::hide);
        menuBottom_->addWidget(button);
    }
}

void TRibbon::SetRecentItems(const QStringList &fileNames)
{
    recent_ = fileNames;
    RebuildRecentList();
}

// The flag is kept, so a list set later through SetRecentItems is built with the same enabled
// state.
void TRibbon::SetRecentItemsEnabled(bool enabled)
{
    recentEnabled_ = enabled;
    RebuildRecentList();
}

void TRibbon::RebuildRecentList()
{
    // takeAt only detaches the item from the layout; the button and its layout item are both
    // deleted here.
    while (QLayoutItem *item = menuRecent_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < recent_.size(); ++i) {
        const QString fileName = recent_[i];
        const QFileInfo info(fileName);
        // The visible number starts at 1 while the signal carries the index from 0: the first
        // entry reads "1   name" and emits 0. Only the file name is shown; the full path is in the
        // tooltip.
        auto *button = new QPushButton(QStringLiteral("%1   %2").arg(i + 1).arg(info.fileName()), menuPopup_);
        button->setObjectName(QStringLiteral("ribbonRecentItem"));
        button->setFlat(true);
        button->setToolTip(QDir::toNativeSeparators(fileName));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setEnabled(recentEnabled_);
        // The path and index are captured by value, as recent_ may hold another list by the time
        // of the click.
        connect(button, &QPushButton::clicked, this, [this, fileName, i] {
            // The menu goes first, so it does not stay on screen while the receivers of the signal
            // work.
            menuPopup_->hide();
            emit RecentItemClicked(fileName, i);
        });
        menuRecent_->addWidget(button);
    }
}

void TRibbon::ShowApplicationMenu()
{
    // The recent list may have changed since the last show, so the size is worked out again each
    // time.
    menuPopup_->adjustSize();
    // A popup is placed in screen coordinates; this is the lower left corner of the button.
    menuPopup_->move(appButton_->mapToGlobal(QPoint(0, appButton_->height())));
    menuPopup_->show();
}

void TRibbon::SetDocumentName(const QString &name)
{
    documentName_ = name;
    documentLabel_->setText(name);
}

void TRibbon::SetLook(Look look)
{
    look_ = look;
    // Every look other than Obsidian gets the silver sheet.
    const QString sheet = QString::fromLatin1(look == Look::Obsidian ? ObsidianSheet : SilverSheet);
    setStyleSheet(sheet);
    menuPopup_->setStyleSheet(sheet);
}

// The popup stays owned by the ribbon.
QWidget *TRibbon::ApplicationMenu() const
{
    return menuPopup_;
}
