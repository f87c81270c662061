#include "records/target.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSqlQuery>

#include "records/database.h"
#include "tests/temp_db.h"

namespace {

// The password that the cases below hide; no part of it may show in a message.
const QString kSecret = "S3cr3t";

// What a target is taken for: "file", "odbc", the PostgreSQL settings sorted ("key=value" joined
// by blanks), or the refusal.
QString Taken(const QString& target) {
    const QString problem = db::TargetProblem(target);
    if (!problem.isEmpty()) {
        return problem;
    }
    switch (db::KindOfTarget(target)) {
        case db::TargetKind::kFile:
            return "file";
        case db::TargetKind::kOdbc:
            return "odbc";
        case db::TargetKind::kPostgres:
            break;
    }
    db::PostgresSettings settings;
    QString error;
    EXPECT_TRUE(db::ParsePostgresTarget(target, settings, error)) << error.toStdString();
    QStringList pairs;
    for (const auto& [key, value] : settings) {
        pairs << key + '=' + value;
    }
    pairs.sort();
    return pairs.join(' ');
}

TEST(Target, PostgresTargetsAreReadAsTheClientLibraryReadsThem) {
    const QString app = " fallback_application_name=importflx";
    const std::pair<QString, QString> cases[] = {
        {"postgresql://eng:p%40ss@db.example.com:5433/equipment?sslmode=verify-full&sslrootcert="
         "/etc/ca.pem",
         "dbname=equipment" + app +
             " host=db.example.com password=p@ss port=5433 sslmode=verify-full "
             "sslrootcert=/etc/ca.pem user=eng"},
        {"POSTGRES://[::1],db2:5433/x?ssl=true&application_name=mine",
         "application_name=mine dbname=x host=::1,db2 port=,5433 sslmode=require"},
        {"postgresql:///equipment?host=/run/postgresql&port=5432",
         "dbname=equipment" + app + " host=/run/postgresql port=5432"},
        {"host=db dbname='equip ment' user=eng password='it\\'s' connect_timeout=5 "
         "sslmode=verify-full",
         "connect_timeout=5 dbname=equip ment" + app +
             " host=db password=it's sslmode=verify-full user=eng"},
        {"service=equipment", "fallback_application_name=importflx service=equipment"},
        {"passfile=/home/eng/pass dbname=x", "dbname=x" + app + " passfile=/home/eng/pass"},
        {"/x/my;db=1.mdb", "file"},
        {"db=1.mdb", "file"},
        {"Provider = Microsoft.Jet.OLEDB.4.0;Data Source=/x/a b=c;Persist Security Info=False",
         "file"},
        {"odbc:DSN=equipment", "odbc"},
        // Refused, each holding the password.
        {"postgress://eng:S3cr3t@db/x", "The database 'postgress://eng:***@db/x' is neither..."},
        {"hots=db password=S3cr3t", "...'hots=db password=***'...option \"hots\"..."},
        {"postgresql://eng:S3@cr3t@db/x", "...'postgresql://eng:***@db/x'...%40..."},
        {"postgresql://eng:S3/cr3t@db/x", "...'postgresql://eng:***@db/x'...%40..."},
        {"postgresql://eng:S3cr3t/x", "...'postgresql://eng:***/x'...port is not a number."},
        {"postgresql://eng:S3%zzcr3t@db/x", "...its password cannot be read."},
        {"host=db password=S3 cr3t", "...'host=db password=***'...password cannot be read."},
        {"password='S3cr3t", "...'password=***'...password cannot be read."},
        {"dbname=postgresql://eng:S3cr3t@db/x", "...the value of dbname holds a password."},
        {"postgresql://db/x?sslmode=require&bogus=1", "...\"bogus\"..."},
    };
    for (const auto& [target, expected] : cases) {
        SCOPED_TRACE(target.toStdString());
        const QString taken = Taken(target);
        const QString pattern = QRegularExpression::escape(expected).replace("\\.\\.\\.", ".*");
        EXPECT_TRUE(QRegularExpression("\\A" + pattern + "\\z").match(taken).hasMatch())
            << taken.toStdString();
        if (taken.startsWith("The ")) {
            for (const QString& part : {kSecret, QString("cr3t")}) {
                EXPECT_FALSE(taken.contains(part)) << taken.toStdString();
            }
        }
    }
}

TEST(Target, RedactedTargetHidesEveryFormOfPassword) {
    const std::pair<QString, QString> cases[] = {
        {"postgresql://eng:S3cr3t@db/x", "postgresql://eng:***@db/x"},
        {"postgres://eng:S3@cr3t@db:5432/x", "postgres://eng:***@db:5432/x"},
        {"postgresql://eng:S3?c/r3t@db/x", "postgresql://eng:***@db/x"},
        {"postgresql://eng@db/x?sslmode=require&password=S3cr3t&port=5",
         "postgresql://eng@db/x?sslmode=require&password=***&port=5"},
        {"postgresql://db/x?%70assword=S3cr3t", "postgresql://db/x?%70assword=***"},
        {"postgresql://eng:S3cr3t/x", "postgresql://eng:***/x"},
        {"postgresql://[::1]:5432,db:5433/x", "postgresql://[::1]:5432,db:5433/x"},
        {"postgress://eng:S3cr3t@db/x", "postgress://eng:***@db/x"},
        {"host=db password=S3cr3t dbname=x", "host=db password=*** dbname=x"},
        {"host=db password = 'S3 cr\\'3t' dbname=x", "host=db password = *** dbname=x"},
        {"password=S3 cr3t host=db", "password=*** host=db"},
        {"sslpassword=S3cr3t", "sslpassword=***"},
        {"dbname=postgresql://eng:S3cr3t@db/x", "dbname=postgresql://eng:***@db/x"},
        {"odbc:DRIVER={PostgreSQL};SERVER=db;UID=eng;PWD={S3;cr}}3t};Port=5",
         "odbc:DRIVER={PostgreSQL};SERVER=db;UID=eng;PWD=***;Port=5"},
        {"odbc:Password=S3cr3t;DSN=x", "odbc:Password=***;DSN=x"},
        {"/data/equip ment;x=1.mdb", "/data/equip ment;x=1.mdb"},
    };
    for (const auto& [target, shown] : cases) {
        EXPECT_EQ(db::RedactedTarget(target), shown) << target.toStdString();
    }
}

// Both forms reach the server with every setting they give (the schema travels in `options`),
// and the server names the program unless the target names it otherwise.
TEST(Target, BothFormsConnectAndNameTheProgram) {
    const TempDb pg(Store::kPostgres, DemoRowsSql(Store::kPostgres));
    db::PostgresSettings settings;
    QString error;
    ASSERT_TRUE(db::ParsePostgresTarget(pg.target(), settings, error)) << error.toStdString();
    QString pairs;
    for (const auto& [key, value] : settings) {
        pairs += key == "fallback_application_name" ? "" : key + "='" + value + "' ";
    }
    const std::pair<QString, QString> cases[] = {
        {pairs + "password=" + kSecret, "importflx"},
        {QString(pg.target()).replace("://", "://postgres:" + kSecret + "@") +
             "&application_name=mine",
         "mine"},
    };
    for (const auto& [target, name] : cases) {
        SCOPED_TRACE(target.toStdString());
        db::Database database(target);
        QSqlQuery query(database.connection().database());
        ASSERT_TRUE(query.exec("SELECT current_setting('application_name'), (SELECT count(*) "
                               "FROM tblManufacturers)") &&
                    query.next());
        EXPECT_EQ(query.value(0).toString() + ' ' + query.value(1).toString(), name + " 4");
    }
}

}  // namespace
