/*
 * Checks a source tree's include structure against a layer table written in markdown. ParseTable
 * turns table rows into per-folder rules, and ReadIncludes gathers quoted includes that resolve to
 * files inside the tree. Check groups these by top-level folder and by component (the path without
 * its extension), counts folder edges, flags includes outside a folder's allowed list, and finds
 * mutual pairs and cycles with a Tarjan search. TLayerReport::Text prints the result. Paths in
 * includes and files must be relative to the same root, or FolderOf and ComponentOf will not
 * match.
 */
#include "LayerCheck.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <functional>

namespace {

using Graph = QMap<QString, QSet<QString>>;

// Groups of more than one node that reach each other (Tarjan), each sorted,
// the groups in order of their first node.
QList<QStringList> stronglyConnected(const Graph& graph)
{
    // index holds each node's discovery order; low holds the smallest index reachable from its
    // subtree through nodes still on the stack.
    QHash<QString, int> index;
    QHash<QString, int> low;
    QSet<QString> onStack;
    QStringList stack;
    QList<QStringList> groups;
    int counter = 0;

    // A std::function lets the lambda call itself, so recursion depth grows with the longest
    // include path.
    std::function<void(const QString&)> visit = [&](const QString& node) {
        index[node] = low[node] = counter++;
        stack.append(node);
        onStack.insert(node);
        // graph.value gives an empty set for a node that only appears as a target, so that node is
        // visited but has no outgoing edges.
        const QSet<QString> next = graph.value(node);
        // Sorting the neighbours fixes the visiting order, so the output does not depend on QSet
        // hash order.
        QStringList ordered(next.begin(), next.end());
        ordered.sort();
        for (const QString& to : ordered) {
            if (!index.contains(to)) {
                visit(to);
                low[node] = std::min(low[node], low[to]);
            } else if (onStack.contains(to)) {
                low[node] = std::min(low[node], index[to]);
            }
        }
        // Only the root of a component pops its members off the stack; every other node returns
        // with them still on it.
        if (low[node] != index[node])
            return;
        QStringList group;
        QString member;
        do {
            member = stack.takeLast();
            onStack.remove(member);
            group.append(member);
        } while (member != node);
        // Single nodes are dropped, and Check never adds a self-edge, so every reported group is a
        // real cycle.
        if (group.size() > 1) {
            group.sort();
            groups.append(group);
        }
    };
    for (auto it = graph.cbegin(); it != graph.cend(); ++it)
        if (!index.contains(it.key()))
            visit(it.key());
    // Each group is already sorted and groups are disjoint, so front() is a distinct smallest name
    // to order by.
    std::sort(groups.begin(), groups.end(),
              [](const QStringList& a, const QStringList& b) { return a.front() < b.front(); });
    return groups;
}

} // namespace

QString TLayerCheck::FolderOf(const QString& file)
{
    // The first slash decides, so "base/StringList.h" gives "base", while a root-level "main.cpp"
    // gives an empty folder, which Check treats as having no folder.
    const auto slash = file.indexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : file.left(slash);
}

QString TLayerCheck::ComponentOf(const QString& file)
{
    // The last dot decides, so "base/Foo.h" and "base/Foo.cpp" both give "base/Foo", and a header
    // and its source count as one component.
    const auto dot = file.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? file : file.left(dot);
}

QList<TLayerRule> TLayerCheck::ParseTable(const QString& markdown)
{
    // The folder cell must be a back-quoted src/name, with or without a trailing slash; header and
    // separator rows fail this match and are skipped.
    static const QRegularExpression folderCell(QStringLiteral("`src/([A-Za-z0-9_]+)/?`"));
    static const QRegularExpression word(QStringLiteral("[A-Za-z0-9_]+"));
    QList<TLayerRule> rules;
    QList<QStringList> wordsOfRules;
    for (const QString& raw : markdown.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (!line.startsWith(QLatin1Char('|')))
            continue;
        const QStringList cells = line.split(QLatin1Char('|'));
        // "| layer | folder | may include |" splits into "", layer, folder, may include, "".
        if (cells.size() < 5)
            continue;
        const QRegularExpressionMatch m = folderCell.match(cells.at(2));
        if (!m.hasMatch())
            continue;
        TLayerRule rule;
        rule.Folder = m.captured(1);
        QStringList words;
        // Every word in the may-include cell is collected, prose included. Filtering waits for the
        // second pass because a row may name a folder whose own row comes later.
        for (auto it = word.globalMatch(cells.at(3)); it.hasNext();)
            words.append(it.next().captured());
        rules.append(rule);
        wordsOfRules.append(words);
    }
    QSet<QString> folders;
    for (const TLayerRule& r : rules)
        folders.insert(r.Folder);
    for (int i = 0; i < rules.size(); ++i)
        for (const QString& w : wordsOfRules.at(i))
            if (folders.contains(w) && w != rules.at(i).Folder && !rules.at(i).MayInclude.contains(w))
                rules[i].MayInclude.append(w);
    return rules;
}

QStringList TLayerCheck::SourceFiles(const QString& root)
{
    QStringList files;
    // An absolute base makes relativeFilePath return paths like "base/StringList.h" however root
    // was written.
    const QDir base(QFileInfo(root).absoluteFilePath());
    QDirIterator it(base.path(), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(base.relativeFilePath(it.next()));
    files.sort();
    return files;
}

QList<TIncludeLine> TLayerCheck::ReadIncludes(const QString& root)
{
    // Only quoted includes match, and the pattern is anchored at the line start, so angle-bracket
    // includes and "// #include" lines are ignored.
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*\"([^\"]+)\""));
    QList<TIncludeLine> lines;
    const QStringList files = SourceFiles(root);
    const QSet<QString> known(files.begin(), files.end());
    for (const QString& file : files) {
        QFile f(QDir(root).filePath(file));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QStringList text = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        for (int i = 0; i < text.size(); ++i) {
            const QRegularExpressionMatch m = include.match(text.at(i));
            if (!m.hasMatch())
                continue;
            QString target = m.captured(1);
            // A name relative to the including file's folder, as the compiler would try first.
            const QString beside = QDir::cleanPath(QFileInfo(file).path() + QLatin1Char('/') + target);
            // A root-relative name wins. For "db/Query.cpp" including "Cursor.h", the name becomes
            // "db/Cursor.h" only if "Cursor.h" is not itself a file in the tree.
            if (!known.contains(target) && known.contains(beside))
                target = beside;
            // Includes naming nothing in the tree, such as Qt or system headers, are dropped;
            // unreadable files were already skipped above.
            if (known.contains(target))
                lines.append({file, i + 1, target});
        }
    }
    return lines;
}

TLayerReport TLayerCheck::Check(const QList<TIncludeLine>& includes, const QStringList& files,
                                const QList<TLayerRule>& rules)
{
    TLayerReport report;
    QSet<QString> folders;
    // Folders come from the file list, not from the includes.
    for (const QString& f : files)
        if (!FolderOf(f).isEmpty())
            folders.insert(FolderOf(f));
    report.Folders = QStringList(folders.begin(), folders.end());
    report.Folders.sort();

    QHash<QString, TLayerRule> ruleOf;
    // QHash::insert replaces the stored value, so when two rows name one folder, the later row's
    // rule is used.
    for (const TLayerRule& r : rules)
        ruleOf.insert(r.Folder, r);
    // With an empty table, neither table problems nor violations are reported; only the structure
    // is.
    if (!rules.isEmpty())
        for (const QString& folder : report.Folders)
            if (!ruleOf.contains(folder))
                report.TableProblems.append(QStringLiteral("folder %1 has no row in the layer table").arg(folder));

    Graph folderGraph;
    Graph componentGraph;
    for (const QString& f : files)
        componentGraph[ComponentOf(f)];
    for (const TIncludeLine& inc : includes) {
        const QString from = FolderOf(inc.File);
        const QString to = FolderOf(inc.Included);
        // Component edges are recorded before the folder filter, so root-level files and includes
        // within one folder still count toward component cycles.
        if (ComponentOf(inc.File) != ComponentOf(inc.Included))
            componentGraph[ComponentOf(inc.File)].insert(ComponentOf(inc.Included));
        if (from.isEmpty() || from == to)
            continue;
        folderGraph[from].insert(to);
        report.FolderEdges[from + QStringLiteral(" -> ") + to] += 1;
        // A folder with no row has already been reported once in TableProblems, so its includes
        // are not checked one by one.
        if (rules.isEmpty() || !ruleOf.contains(from))
            continue;
        const TLayerRule& rule = ruleOf.value(from);
        if (!rule.MayInclude.contains(to)) {
            const QString allowed =
                rule.MayInclude.isEmpty() ? QStringLiteral("nothing else") : rule.MayInclude.join(QStringLiteral(", "));
            report.Violations.append(QStringLiteral("%1:%2: includes \"%3\": %4 may include only %5")
                                         .arg(inc.File)
                                         .arg(inc.Line)
                                         .arg(inc.Included, from, allowed));
        }
    }
    for (auto it = folderGraph.cbegin(); it != folderGraph.cend(); ++it)
        for (const QString& to : it.value())
            if (it.key() < to && folderGraph.value(to).contains(it.key()))
                report.MutualFolderPairs.append(it.key() + QStringLiteral(" <-> ") + to);
    report.MutualFolderPairs.sort();
    // The two folders of each mutual pair also land together in one FolderCycles group.
    report.FolderCycles = stronglyConnected(folderGraph);
    report.ComponentCycles = stronglyConnected(componentGraph);
    return report;
}

// Sections come in a fixed order, each count is printed even when it is zero, and FolderEdges
// lines come out sorted because they are QMap keys.
QString TLayerReport::Text() const
{
    QStringList out;
    out << QStringLiteral("folders: %1 (%2)").arg(Folders.size()).arg(Folders.join(QStringLiteral(", ")));
    out << QStringLiteral("include lines between folders:");
    for (auto it = FolderEdges.cbegin(); it != FolderEdges.cend(); ++it)
        out << QStringLiteral("  %1: %2").arg(it.key()).arg(it.value());
    out << QStringLiteral("folder pairs that include each other: %1").arg(MutualFolderPairs.size());
    for (const QString& p : MutualFolderPairs)
        out << QStringLiteral("  ") + p;
    out << QStringLiteral("folder cycles: %1").arg(FolderCycles.size());
    for (const QStringList& c : FolderCycles)
        out << QStringLiteral("  %1 folders: %2").arg(c.size()).arg(c.join(QStringLiteral(", ")));
    out << QStringLiteral("component cycles: %1").arg(ComponentCycles.size());
    for (const QStringList& c : ComponentCycles)
        out << QStringLiteral("  %1 components: %2").arg(c.size()).arg(c.join(QStringLiteral(", ")));
    out << QStringLiteral("layer table problems: %1").arg(TableProblems.size());
    for (const QString& p : TableProblems)
        out << QStringLiteral("  ") + p;
    out << QStringLiteral("wrong-way includes: %1").arg(Violations.size());
    for (const QString& v : Violations)
        out << QStringLiteral("  ") + v;
    // The trailing newline ends the last line as well.
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
