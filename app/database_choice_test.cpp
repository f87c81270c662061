#include "app/database_choice.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "app/database_tables.h"
#include "records/database.h"
#include "records/target.h"
#include "tests/flx_builder.h"
#include "tests/temp_db.h"

namespace {

QString SourceName(DatabaseSource source) {
    switch (source) {
        case DatabaseSource::kCommandLine:
            return "command line";
        case DatabaseSource::kRemembered:
            return "remembered";
        case DatabaseSource::kBesideProgram:
            return "beside program";
        case DatabaseSource::kDataFolder:
            return "data folder";
    }
    return {};
}

// --db wins over the remembered database, which wins over dbEquip.mdb in the default folder: the
// program's in its build tree, the user's data folder when installed.
TEST(ChooseDatabaseTest, CommandLineThenRememberedThenTheDefaultFolder) {
    QTemporaryDir dir;
    for (const char* file : {"bin/DBEQUIP.MDB", "other.db"}) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(dir.filePath(file)).path()));
        flxtest::Write(dir.path(), file, "");
    }
    const struct {
        QString commandLine;
        QString remembered;
        QString dataFolder;  // empty: run from the build tree
        QString chosen;      // source, the database as shown, " missing" (%D%: the folder)
    } cases[] = {
        {"", "", "", "beside program %D%/bin/DBEQUIP.MDB"},
        {"", "", "%D%/data", "data folder %D%/data/dbEquip.mdb missing"},
        {"", "%D%/other.db", "%D%/data", "remembered %D%/other.db"},
        {"%D%/none.db", "%D%/other.db", "", "command line %D%/none.db missing"},
        {"postgresql://eng:secret@dbhost/equipment", "", "",
         "command line "
         "postgresql://eng:***@dbhost/equipment"},
    };
    for (const auto& c : cases) {
        QStringList texts{c.commandLine, c.remembered, c.dataFolder, c.chosen};
        texts.replaceInStrings("%D%", dir.path());
        const DatabaseChoice choice =
            ChooseDatabase(texts[0], DatabasePlaces{dir.filePath("bin"), texts[2], texts[1]});
        EXPECT_EQ(
            SourceName(choice.source) + ' ' + choice.shown + (choice.missing ? " missing" : ""),
            texts[3]);
        const QString target = texts[0].isEmpty() ? texts[1] : texts[0];
        EXPECT_EQ(choice.connection, target.isEmpty()
                                         ? db::BuildConnectionString(
                                               texts[2].isEmpty() ? dir.filePath("bin") : texts[2])
                                         : db::ConnectionStringForTarget(target));
    }
}

// A password serves the session but is never remembered, whether it came with the address or
// on its own.
TEST(ChooseDatabaseTest, APasswordIsAddedForTheSessionAndNeverRemembered) {
    const struct {
        QString target;
        QString withoutPassword;
        QString password;
        QString withPassword;
    } cases[] = {
        {"postgresql://eng:old@dbhost/eq?sslmode=require",
         "postgresql://eng@dbhost/eq?sslmode=require", "p&w;d",
         "postgresql://eng@dbhost/eq?sslmode=require&password=p%26w%3Bd"},
        {"postgresql:///eq?password=old", "postgresql:///eq", "pw", "postgresql:///eq?password=pw"},
        {"odbc:DSN=eq;UID=u;PWD={o;l}}d};X=1", "odbc:DSN=eq;UID=u;X=1", "a}b",
         "odbc:DSN=eq;UID=u;X=1;PWD={a}}b}"},
        {"odbc:password = old;DSN=eq", "odbc:DSN=eq", "n", "odbc:DSN=eq;PWD={n}"},
        {"/data/db;PWD=x.mdb", "/data/db;PWD=x.mdb", "pw", "/data/db;PWD=x.mdb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        EXPECT_EQ(TargetWithoutPassword(c.target), c.withoutPassword);
        EXPECT_EQ(TargetWithPassword(TargetWithoutPassword(c.target), c.password), c.withPassword);
        EXPECT_EQ(TargetWithPassword(c.target, c.password), c.withPassword);
    }
    db::PostgresSettings parsed;
    QString error;
    ASSERT_TRUE(db::ParsePostgresTarget(cases[0].withPassword, parsed, error))
        << error.toStdString();
    EXPECT_TRUE(parsed.contains({"password", "p&w;d"}));

    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    RememberDatabase("postgresql://eng:secret@dbhost/eq?password=secret2");
    EXPECT_EQ(RememberedDatabase(), "postgresql://eng@dbhost/eq");
    EXPECT_FALSE(flxtest::Read(settings.filePath("importflx/importflx.conf")).contains("secret"));
    RememberDatabase("/data/dbEquip.mdb");
    EXPECT_EQ(RememberedDatabase(), "/data/dbEquip.mdb");
}

// A database made from a schema has the tables it declares, ';' in comments and quoted text
// included; it is made whole or not at all, and never over an existing file.
TEST(CreateDatabaseTest, FromTheSchemaWholeOrNotAtAll) {
    QTemporaryDir dir;
    const QString schema = QString::fromUtf8(flxtest::Read(IMPORTFLX_DATA_DIR "/schema.sql")) +
                           "\n-- a note's ';'\nCREATE TABLE notes (t VARCHAR(9) DEFAULT 'a;--b');";
    const QString folder = dir.filePath("new/data");
    const QString path = folder + "/dbEquip.mdb";
    QString error;
    ASSERT_TRUE(CreateDatabaseFromSchema(flxtest::Write(dir.path(), "good.sql", schema.toUtf8()),
                                         path, error))
        << error.toStdString();
    {
        db::Database made(db::BuildConnectionString(folder));
        EXPECT_TRUE(CheckDatabaseTables(made, error)) << error.toStdString();
    }
    const QByteArray made = flxtest::Read(path);
    EXPECT_FALSE(CreateDatabaseFromSchema(dir.filePath("good.sql"), path, error));
    EXPECT_EQ(error, path + " exists already.");
    EXPECT_EQ(flxtest::Read(path), made);

    const QString broken =
        flxtest::Write(dir.path(), "broken.sql", (schema + "\nCREATE TABLE;").toUtf8());
    EXPECT_FALSE(CreateDatabaseFromSchema(broken, dir.filePath("other/dbEquip.mdb"), error));
    EXPECT_TRUE(error.startsWith(dir.filePath("other/dbEquip.mdb") + " cannot be created from "))
        << error.toStdString();
    EXPECT_EQ(QDir(dir.filePath("other"))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

}  // namespace
