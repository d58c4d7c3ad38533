#pragma once

// Reads the #include lines of a source tree and checks them against a layer
// table: each top folder of the tree is a layer that may include only itself
// and the folders its row names. It also finds include cycles between
// folders and between components (a header and its source file count as one
// component, as they build and link as one). Qt Core only, so it builds and
// runs wherever Tarnwell does.

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

struct TLayerRule {
    QString Folder;
    QStringList MayInclude; // folders, without the folder itself
};

struct TIncludeLine {
    QString File;     // relative to the tree, e.g. "engine/DataReader.h"
    int Line = 0;     // 1-based
    QString Included; // as written, e.g. "app/App.h"
};

struct TLayerReport {
    QStringList Folders;                // every top folder holding sources
    QMap<QString, int> FolderEdges;     // "a -> b" → number of include lines
    QStringList MutualFolderPairs;      // "a <-> b"
    QList<QStringList> FolderCycles;    // strongly connected folder groups
    QList<QStringList> ComponentCycles; // strongly connected component groups
    QStringList Violations;             // "file:line: ..." lines
    QStringList TableProblems;          // folders missing from the table, unknown names

    bool Clean() const
    {
        return FolderCycles.isEmpty() && ComponentCycles.isEmpty() && Violations.isEmpty() && TableProblems.isEmpty();
    }
    QString Text() const;
};

class TLayerCheck {
public:
    // The rows of a Markdown table whose second cell names a folder as
    // `src/<folder>`; the third cell lists the folders it may include
    // (any other words there are ignored).
    static QList<TLayerRule> ParseTable(const QString& markdown);

    // Every quoted #include of the .h and .cpp files below root that names a
    // file of the tree (includes of other libraries are left out).
    static QList<TIncludeLine> ReadIncludes(const QString& root);

    // Files directly in the root (the program's entry) may include anything.
    // With no rules, only the cycles and the folder graph are reported.
    static TLayerReport Check(const QList<TIncludeLine>& includes, const QStringList& files,
                              const QList<TLayerRule>& rules);

    // The sources below root, relative to it.
    static QStringList SourceFiles(const QString& root);

    static QString FolderOf(const QString& file);
    static QString ComponentOf(const QString& file);
};
