#include "app/frmImportFlex.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QUrl>

#include "app/drive_list.h"
#include "core/platform.h"
#include "tests/dialog_hooks.h"

namespace {

// Creates empty files in `folder`, and folders for names ending in '/', with their parents.
void Touch(const QString& folder, const QStringList& names) {
    for (const QString& name : names) {
        const QString path = QDir(folder).filePath(name);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(name.endsWith('/') || QFile(path).open(QFile::WriteOnly));
    }
}

class ImportWindowTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::SetAppFolderForTesting(appDir.path()); }
    void TearDown() override { window.reset(); }

    template <typename T = QWidget>
    T* Child(const char* name) const {
        T* child = window->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    // File1's entries, or only its selected ones.
    QStringList Listed(bool selectedOnly = false) const {
        QStringList names;
        for (int i = 0; i < window->FileCount(); ++i) {
            if (!selectedOnly || window->FileSelected(i)) {
                names << window->FileName(i);
            }
        }
        return names;
    }

    QTemporaryDir appDir;
    DialogHooks hooks;
    std::unique_ptr<frmImportFlex> window;
};

// Start-up warns when the database is missing, then informs and reminds of a back-up naming
// another database than dbEquip.mdb (--db), as the title does, never with its password, in
// whichever form it is given. The database is not opened.
TEST_F(ImportWindowTest, FormLoadWarnsOnlyWhenTheDatabaseIsMissing) {
    const QString missing =
        "This utility must be run from the directory in which the Tovrin dbEquip.mdb database is "
        "located.";
    const struct {
        QString file;    // created in the application folder
        QString target;  // %D% stands for the application folder
        QString warning;
        QString shown;  // the database as the title and the reminder name it
    } cases[] = {
        {"dbEquip.mdx", "", missing, ""},
        {"dbEquip.mdb", "", "", ""},
        {"dbEquip.mdb", "%D%/none.db", "The database %D%/none.db does not exist.", "%D%/none.db"},
        {"dbEquip.mdb", "postgresql://eng:S3cr3t@dbhost/equipment?sslmode=require", "",
         "postgresql://eng:***@dbhost/equipment?sslmode=require"},
        {"dbEquip.mdb", "postgres://eng:S3@cr3t@dbhost/equipment", "",
         "postgres://eng:***@dbhost/equipment"},
        {"dbEquip.mdb", "postgresql://dbhost/equipment?password=S3cr3t", "",
         "postgresql://dbhost/equipment?password=***"},
        {"dbEquip.mdb", "host=dbhost password='S3 cr3t' dbname=equipment", "",
         "host=dbhost password=*** dbname=equipment"},
        {"dbEquip.mdb", "odbc:DRIVER={SQLite3};Database=/x.db;PWD=S3cr3t", "",
         "odbc:DRIVER={SQLite3};Database=/x.db;PWD=***"},
    };
    const QStringList connections = QSqlDatabase::connectionNames();
    for (const auto& c : cases) {
        SCOPED_TRACE((c.file + ' ' + c.target).toStdString());
        QTemporaryDir dir;
        platform::SetAppFolderForTesting(dir.path());
        Touch(dir.path(), {c.file});
        hooks.boxes.clear();
        const QStringList texts =
            QStringList{c.target, c.warning, c.shown}.replaceInStrings("%D%", dir.path());
        const QString &target = texts[0], &shown = texts[2];
        window = std::make_unique<frmImportFlex>(target);
        ASSERT_GE(hooks.boxes.size(), 2);  // the warning, if any, then two that every start shows
        EXPECT_EQ(hooks.boxes.mid(0, hooks.boxes.size() - 2).join(""), texts[1]);
        EXPECT_TRUE(hooks.boxes.last().contains(shown.isEmpty() ? "dbEquip.mdb" : shown));
        EXPECT_FALSE(hooks.boxes.join('\n').contains("cr3t") ||
                     window->windowTitle().contains("cr3t"));
        EXPECT_EQ(window->windowTitle(),
                  "Import Flx - " + (shown.isEmpty() ? dir.filePath("dbEquip.mdb") : shown));
        // A file, the default one included, in the form the first programs wrote.
        const QString file = target.isEmpty() ? dir.filePath("dbEquip.MDB") : target;
        EXPECT_EQ(window->session().sEquipConnection,
                  file.startsWith('/') ? "Provider = Microsoft.Jet.OLEDB.4.0;Data Source=" + file +
                                             ";Persist Security Info=False"
                                       : target);
        EXPECT_EQ(QSqlDatabase::connectionNames(), connections);
        window.reset();
    }
}

// File1 follows the folder set directly, in Dir1 or via Drive1: FLX files of any case, by name.
TEST_F(ImportWindowTest, FileListFollowsTheFolder) {
    QTemporaryDir home;
    const QString sub = appDir.filePath("sub");
    Touch(appDir.path(), {"only.flx", "sub/folder.flx/", "sub/c.Flx", "sub/a.flx", "sub/B.FLX",
                          "sub/notes.txt", "sub/a.flx.bak", "sub/.hidden.flx"});
    Touch(home.path(), {"sub/", "h.flx"});
    const QByteArray oldHome = qgetenv("HOME");
    const QString oldCwd = QDir::currentPath();
    qputenv("HOME", home.path().toLocal8Bit());
    QDir::setCurrent(appDir.path());
    window = std::make_unique<frmImportFlex>();
    const std::pair<QString, QStringList> cases[] = {
        {sub, {"a.flx", "B.FLX", "c.Flx"}},
        {sub + "/does-not-exist", {}},  // unreadable: an empty list, no failure
        {appDir.path(), {"only.flx"}},
    };
    for (const auto& [folder, listed] : cases) {
        SCOPED_TRACE(folder.toStdString());
        window->SetDirPath(folder);
        EXPECT_EQ(Listed(), listed);
        EXPECT_EQ(window->FileFolder(), QDir::toNativeSeparators(folder));
        EXPECT_EQ(Child<QLabel>("lblFileCount")->text(),
                  "FileCount: " + QString::number(listed.size()));
    }

    auto* tree = Child<QTreeView>("Dir1");
    ASSERT_EQ(tree->currentIndex().data().toString(), QFileInfo(appDir.path()).fileName());
    QModelIndex child;  // folder contents arrive in the background
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (child = tree->model()->index(0, 0, tree->currentIndex())).isValid(); },
        5000));
    tree->setCurrentIndex(child);
    EXPECT_EQ(Listed(), (QStringList{"a.flx", "B.FLX", "c.Flx"}));

    // Each drive returns to the folder last shown on it.
    auto* drive = Child<QComboBox>("Drive1");
    const int homeIndex = drive->findData(QDir::cleanPath(home.path()));
    ASSERT_GE(homeIndex, 1);
    EXPECT_EQ(drive->currentData().toString(), "/");
    drive->setCurrentIndex(homeIndex);
    EXPECT_EQ(window->DirPath(), QDir::toNativeSeparators(home.path()));
    EXPECT_EQ(Listed(), QStringList{"h.flx"});
    window->SetDirPath(home.filePath("sub"));
    drive->setCurrentIndex(0);
    EXPECT_EQ(window->DirPath(), QDir::toNativeSeparators(sub));
    drive->setCurrentIndex(homeIndex);
    EXPECT_EQ(window->DirPath(), QDir::toNativeSeparators(home.filePath("sub")));
    window.reset();
    QDir::setCurrent(oldCwd);
    qputenv("HOME", oldHome);
}

// A drop works as a click in the lists would; anything else dropped, or a drop during a run,
// changes nothing. The command line's folder or files open as a drop of them.
TEST_F(ImportWindowTest, DropsMoveTheListsAndSelectTheDroppedFiles) {
    Touch(appDir.path(),
          {"a.flx", "sub/x.flx", "sub/y.FLX", "sub/z.flx", "sub/notes.txt", "other/o.flx"});
    window = std::make_unique<frmImportFlex>();
    const struct {
        const char* name;
        QString dropped;  // blank-separated: remote URLs, or paths in the application folder
        bool accepted;
        QString folder;     // Dir1's folder after the drop
        QString selected;   // File1's selection after the drop
        bool made = false;  // the dropped files are made just before the drop
        bool running = false;
    } cases[] = {
        {"a folder", "sub", true, "sub", ""},
        {"a file made after the list", "sub/new.flx", true, "sub", "new.flx", true},
        {"FLX files of one folder", "sub/x.flx sub/y.FLX", true, "sub", "x.flx y.FLX"},
        {"FLX files of two folders, and a folder", "sub other/o.flx sub/z.flx", true, "other",
         "o.flx"},
        {"another file", "sub/notes.txt", false, "other", "o.flx"},
        {"a remote file", "https://example.com/x.flx", false, "other", "o.flx"},
        {"a folder during a run", "sub", false, "other", "o.flx", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QUrl> urls;
        for (const QString& dropped : c.dropped.split(' ')) {
            urls << (dropped.startsWith("https:") ? QUrl(dropped)
                                                  : QUrl::fromLocalFile(appDir.filePath(dropped)));
        }
        Touch(appDir.path(), c.made ? c.dropped.split(' ') : QStringList());
        window->session().bRunActive = c.running;
        QMimeData mime;
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &drop);
        EXPECT_EQ(enter.isAccepted() && drop.isAccepted(), c.accepted);
        EXPECT_EQ(window->DirPath(), QDir::toNativeSeparators(appDir.filePath(c.folder)));
        EXPECT_EQ(Listed(true), c.selected.split(' ', Qt::SkipEmptyParts));
        EXPECT_EQ(Child<QLabel>("lblFileCount")->text(),
                  "FileCount: " + QString::number(window->FileCount()));
    }
    window->session().bRunActive = false;

    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(appDir.path());
    window->OpenPaths({"sub/x.flx", appDir.filePath("sub/z.flx")});
    EXPECT_EQ(window->DirPath(), QDir::toNativeSeparators(appDir.filePath("sub")));
    EXPECT_EQ(Listed(true), (QStringList{"x.flx", "z.flx"}));
    hooks.boxes.clear();
    window->OpenPaths({"other", "none.flx"});
    EXPECT_EQ(window->DirPath(), QDir::toNativeSeparators(appDir.filePath("other")));
    window->OpenPaths({"none.flx", "sub/notes.txt"});
    EXPECT_EQ(hooks.boxes, QStringList{"Nothing to open: none.flx, sub/notes.txt is neither a "
                                       "folder nor an FLX file."});
    EXPECT_EQ(window->DirPath(), QDir::toNativeSeparators(appDir.filePath("other")));
    QDir::setCurrent(oldCwd);
}

// File1 follows what happens in its folder, keeping the selection, except during a run, after
// which it catches up.
TEST_F(ImportWindowTest, FileListFollowsItsFolderExceptDuringARun) {
    Touch(appDir.path(), {"a.flx", "b.flx"});
    window = std::make_unique<frmImportFlex>();
    window->findChild<QListWidget*>("File1")->item(1)->setSelected(true);
    const auto listedSoon = [&](const QStringList& names) {
        return QTest::qWaitFor([&] { return Listed() == names; }, 5000);
    };
    Touch(appDir.path(), {"c.flx", "notes.txt"});
    EXPECT_TRUE(listedSoon({"a.flx", "b.flx", "c.flx"})) << Listed().join(' ').toStdString();
    ASSERT_TRUE(QFile::rename(appDir.filePath("a.flx"), appDir.filePath("d.flx")));
    EXPECT_TRUE(listedSoon({"b.flx", "c.flx", "d.flx"})) << Listed().join(' ').toStdString();
    EXPECT_EQ(Listed(true), QStringList{"b.flx"});
    EXPECT_EQ(Child<QLabel>("lblFileCount")->text(), "FileCount: 3");

    auto* watcher = window->findChild<QFileSystemWatcher*>();
    auto* refresh = window->findChild<QTimer*>("fileListRefresh");
    ASSERT_TRUE(watcher != nullptr && refresh != nullptr);
    QSignalSpy changed(watcher, &QFileSystemWatcher::directoryChanged);
    window->session().bRunActive = true;
    window->SetRunActive(true);
    ASSERT_TRUE(QFile::remove(appDir.filePath("c.flx")));
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_FALSE(refresh->isActive());
    refresh->start(0);  // as a refresh due from before the run would
    ASSERT_TRUE(QTest::qWaitFor([&] { return !refresh->isActive(); }, 5000));
    EXPECT_EQ(Listed(), (QStringList{"b.flx", "c.flx", "d.flx"}));
    window->SetRunActive(false);
    window->session().bRunActive = false;
    EXPECT_TRUE(listedSoon({"b.flx", "d.flx"})) << Listed().join(' ').toStdString();
}

// However deep the folder, the folder list never scrolls sideways, and the names of the current
// folder, its neighbour and its subfolder start in its left half.
TEST_F(ImportWindowTest, FolderNamesStayReadableAtAnyDepth) {
    QString deep = appDir.path();
    for (int level = 1; level <= 24; ++level) {
        deep += QString("/level-%1").arg(level);
    }
    Touch(deep, {"sub/", "../neighbour/"});
    window = std::make_unique<frmImportFlex>();
    window->show();
    auto* tree = Child<QTreeView>("Dir1");
    for (const QString& folder : {appDir.path(), deep.section('/', 0, -18), deep}) {
        SCOPED_TRACE(folder.toStdString());
        window->SetDirPath(folder);
        const QModelIndex current = tree->currentIndex();
        const QModelIndex neighbour = tree->model()->index(0, 0, current.parent());
        QModelIndex child;  // folder contents arrive in the background
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                child = tree->model()->index(0, 0, current);
                return child.isValid() && tree->visualRect(child).isValid();
            },
            5000));
        EXPECT_EQ(tree->horizontalScrollBar()->maximum(), 0);
        for (const QModelIndex& index : {current, neighbour, child}) {
            EXPECT_LT(tree->visualRect(index).left(), tree->viewport()->width() / 2)
                << index.data().toString().toStdString();
        }
    }
}

TEST_F(ImportWindowTest, InitialStatesAndHostCalls) {
    window = std::make_unique<frmImportFlex>();
    EXPECT_FALSE(Child("cmdCancel")->isEnabled());
    window->show();
    EXPECT_EQ(window->focusWidget(), Child("cmdOne"));
    // A run leaves the user only the two options (Cancel has a call of its own); Preview is
    // decided when the run starts, and Undo waits for a run that stored something.
    for (const bool active : {true, false}) {
        window->SetRunActive(active);
        QStringList enabled;
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            const bool control = qobject_cast<QAbstractButton*>(widget) != nullptr ||
                                 qobject_cast<QComboBox*>(widget) != nullptr ||
                                 qobject_cast<QAbstractItemView*>(widget) != nullptr;
            if (control && widget->isEnabled() && !widget->objectName().isEmpty()) {
                enabled << widget->objectName();
            }
        }
        enabled.sort(Qt::CaseInsensitive);
        EXPECT_EQ(enabled, active
                               ? QStringList({"chkLog", "chkUnattended"})
                               : QStringList({"chkLog", "chkPreview", "chkUnattended", "cmdAll",
                                              "cmdDatabase", "cmdOne", "Dir1", "Drive1", "File1"}));
    }
    auto* bar = Child<QProgressBar>("ProgressBar1");
    window->SetProgressValue(2);
    window->SetProgressMaximum(0);  // an empty run: an empty bar, never a busy one
    EXPECT_TRUE(bar->maximum() > bar->minimum() && bar->value() == 0);
    QWidget other;  // closing the window closes every other window
    other.show();
    window->AppendReportLine("line");  // creates the report window, hidden
    ASSERT_NE(window->ReportWindow(), nullptr);
    EXPECT_TRUE(window->ReportWindow()->isWindow() && !window->ReportWindow()->isVisible());
    window->ShowReport();
    EXPECT_TRUE(window->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(other.isVisible() || window->isVisible());
    EXPECT_EQ(window->ReportWindow(), nullptr);
}

// A run disables its button; the focus comes back to it afterwards, so the key that started a
// run starts the next one and does not toggle the control the focus passed to meanwhile.
TEST_F(ImportWindowTest, FocusReturnsToTheButtonThatStartedTheRun) {
    window = std::make_unique<frmImportFlex>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* status = Child<QLabel>("lblStat");
    for (const char* name : {"cmdOne", "cmdAll", "cmdOne"}) {
        QWidget* button = Child(name);
        button->setFocus();
        for (int run = 0; run < 2; ++run) {
            status->clear();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            EXPECT_EQ(status->text(), "Added [0] parts with a total of [0] inputs and [0] outputs");
            EXPECT_EQ(QApplication::focusWidget(), button) << name;
        }
    }
    EXPECT_FALSE(Child<QCheckBox>("chkLog")->isChecked());
}

TEST(DriveList, OffersRootHomeAndMediaOnceAndFindsTheClosestRoot) {
    // clang-format off
    const QList<drives::Mount> mounts{{"/", ""}, {"/proc", ""}, {"/media/u/STICK", "STICK"},
        {"/run/media/u/disk", ""}, {"/mnt", ""}, {"/mnt/data/", ""}, {"/boot", "boot"},
        {"/media", ""}, {"/home/u", "home"}, {"/mnt", ""}};
    // clang-format on
    QStringList labels;  // each shows its root
    for (const drives::Drive& drive : drives::DrivesFromMounts(mounts, "/home/u/")) {
        labels << drive.label;
    }
    EXPECT_EQ(labels, (QStringList{"/", "/home/u [Home]", "/media/u/STICK [STICK]", "/mnt",
                                   "/mnt/data", "/run/media/u/disk"}));
    const QList<drives::Drive> list{{"/", ""}, {"/home/u", ""}, {"/mnt", ""}, {"/mnt/data", ""}};
    // clang-format off
    const std::pair<const char*, int> cases[] = {{"/", 0}, {"/etc", 0}, {"/home/u", 1},
        {"/home/u/flx/", 1}, {"/home/uv", 0}, {"/mnt/data/x", 3}, {"/mnt/database", 2}};
    // clang-format on
    for (const auto& [path, index] : cases) {
        EXPECT_EQ(drives::DriveIndexFor(list, path), index) << path;
    }
    EXPECT_EQ(drives::DriveIndexFor({}, "/x"), 0);
}

}  // namespace
