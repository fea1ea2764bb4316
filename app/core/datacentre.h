#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

// The program's SQLite store "lw.db" below the data root: the scratch tables
// of the DXF import (CircleData, LineData, TextData) and the small queries the
// import runs on them. GUI thread only.
//
// Statements that carry values from outside (drawings, user input, replies)
// use the overloads with bound values ("?" placeholders); the plain overloads
// are for fixed statements only.
class SqlData
{
public:
    // Opens path on the named connection (the default connection when the
    // name is empty) and makes sure the scratch tables exist. A damaged file
    // is moved aside to "<path>.corrupt" and a fresh database takes its place.
    explicit SqlData(const QString& path, const QString& connectionName = QString());
    ~SqlData();
    SqlData(const SqlData&) = delete;
    SqlData& operator=(const SqlData&) = delete;

    bool isOpen() const;
    QSqlDatabase database() const;
    QString databasePath() const;

    // Runs the statement once on the store's connection; true when it executed.
    bool Exec(const QString& statement);
    bool Exec(const QString& statement, const QVariantList& binds);
    // Forwards to Exec.
    bool ExecStatement(const QString& statement);
    bool ExecStatement(const QString& statement, const QVariantList& binds);

    // Runs the statement on db. out becomes, over at most the first 5 rows and
    // the first columns columns of each, "##" + value for every value whose
    // text is not empty. False (out unchanged) when the statement did not run.
    static bool QueryJoined(const QSqlDatabase& db, const QString& statement, QString& out, int columns);
    static bool QueryJoined(const QSqlDatabase& db, const QString& statement, const QVariantList& binds,
                            QString& out, int columns);

    // Runs the statement on db; each of at most the first 50 rows becomes a
    // string as in QueryJoined, its items numbered from 1. type 1 chooses the
    // row with the smallest |(item 2 + item 3) - (ref item 2 + ref item 3)|,
    // type 2 the smallest |(item 5 + item 6) - (ref item 2 + ref item 3)|, any
    // other type the first row; a tie keeps the earlier row. out becomes the
    // chosen row and stays unchanged when there is no row or the statement did
    // not run (false).
    static bool QueryList(const QSqlDatabase& db, const QString& statement, const QString& ref, QString& out,
                          int columns, int type);
    static bool QueryList(const QSqlDatabase& db, const QString& statement, const QVariantList& binds,
                          const QString& ref, QString& out, int columns, int type);

    // The DXF window's drawing: the scene its view shows and the three item
    // groups of the last import (wiring lines, lamp circles, port labels).
    // Created with the store (when a widget application runs), in no scene
    // until the port-chain analysis adds them; kept until the process ends.
    class CustomScene* dxfScene = nullptr;
    class QGraphicsItemGroup* dxfLineGroup = nullptr;
    class QGraphicsItemGroup* dxfCircleGroup = nullptr;
    class QGraphicsItemGroup* dxfLabelGroup = nullptr;

private:
    bool open();
    bool isDamaged(QString* reason);
    bool ensureScratchTables();

    QString m_path;
    QString m_connection;
};

// The process-wide store on dataRoot() + "/lw.db" (default connection),
// created on first use and kept until the process ends.
SqlData* sqlDataInstance();
