// layer_check [--table FILE] SRC
//   Reads the #include lines below SRC and prints the folder graph, the
//   include cycles between folders and between components and, with a layer
//   table (a Markdown file such as docs/architecture.md), every include that
//   goes against it. Exit status 1 when a table is given and anything is
//   wrong (a wrong-way include, a cycle, a folder without a row), else 0.
#include "LayerCheck.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    QString table;
    if (args.size() >= 2 && args.front() == QLatin1String("--table")) {
        table = args.at(1);
        args = args.mid(2);
    }
    if (args.size() != 1 || !QFileInfo(args.front()).isDir()) {
        std::fprintf(stderr, "usage: layer_check [--table FILE] SRC\n");
        return 2;
    }
    const QString root = args.front();

    QList<TLayerRule> rules;
    if (!table.isEmpty()) {
        QFile f(table);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "layer_check: cannot read %s\n", qPrintable(table));
            return 2;
        }
        rules = TLayerCheck::ParseTable(QString::fromUtf8(f.readAll()));
        if (rules.isEmpty()) {
            std::fprintf(stderr, "layer_check: %s holds no layer table\n", qPrintable(table));
            return 2;
        }
    }
    const TLayerReport report =
        TLayerCheck::Check(TLayerCheck::ReadIncludes(root), TLayerCheck::SourceFiles(root), rules);
    std::fputs(report.Text().toUtf8().constData(), stdout);
    if (rules.isEmpty())
        return 0;
    std::printf("%s\n", report.Clean() ? "layers: ok" : "layers: FAILED");
    return report.Clean() ? 0 : 1;
}
