// Every quoted #include in a library's sources against the library graph
// the build declares: a header must belong to the library itself or to one
// it links, directly or through others. A header that belongs to no library
// of the graph (generated forms, tests' own helpers) is not judged.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct LibraryGraph {
    QStringList libraries;
    QHash<QString, QStringList> sources; // library -> absolute file paths
    QHash<QString, QStringList> links; // library -> libraries it links
    QSet<QString> loadable; // headers of run-time loaded libraries
};

LibraryGraph readGraph(const QString &path)
{
    LibraryGraph g;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return g;
    QString current;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const QString kind = line.section(QLatin1Char(' '), 0, 0);
        const QString value = line.section(QLatin1Char(' '), 1);
        if (kind == QLatin1String("library")) {
            current = value;
            g.libraries.append(value);
        } else if (kind == QLatin1String("source")) {
            g.sources[current].append(QDir::cleanPath(value));
        } else if (kind == QLatin1String("link")) {
            g.links[current].append(value);
        } else if (kind == QLatin1String("loadable")) {
            g.loadable.insert(QDir::cleanPath(value));
        }
    }
    return g;
}

QSet<QString> closure(const LibraryGraph &g, const QString &library)
{
    QSet<QString> seen{library};
    QStringList todo{library};
    while (!todo.isEmpty()) {
        for (const QString &dep : g.links.value(todo.takeLast())) {
            if (!seen.contains(dep)) {
                seen.insert(dep);
                todo.append(dep);
            }
        }
    }
    return seen;
}

// "file: includes "x" of library Y, which library Z does not link" lines.
QStringList violations(const LibraryGraph &g, const QString &sourceRoot)
{
    // A source that several libraries compile belongs to each of them.
    QHash<QString, QStringList> owners;
    for (const QString &lib : g.libraries) {
        for (const QString &file : g.sources.value(lib))
            owners[file].append(lib);
    }
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s+\"([^\"]+)\""));
    QStringList found;
    for (const QString &lib : g.libraries) {
        const QSet<QString> allowed = closure(g, lib);
        for (const QString &file : g.sources.value(lib)) {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
                continue;
            const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
            for (const QString &line : lines) {
                const QRegularExpressionMatch m = include.match(line);
                if (!m.hasMatch())
                    continue;
                const QString name = m.captured(1);
                QString header = QDir::cleanPath(sourceRoot + QLatin1Char('/') + name);
                if (!QFileInfo::exists(header))
                    header = QDir::cleanPath(QFileInfo(file).absolutePath() + QLatin1Char('/') + name);
                const QStringList headerLibs = owners.value(header);
                if (headerLibs.isEmpty() || g.loadable.contains(header))
                    continue;
                const bool linked = std::any_of(headerLibs.begin(), headerLibs.end(),
                                                [&allowed](const QString &l) { return allowed.contains(l); });
                if (linked)
                    continue;
                found.append(QStringLiteral("%1: includes \"%2\" of %3, which %4 does not link")
                                 .arg(QDir(sourceRoot).relativeFilePath(file), name,
                                      headerLibs.join(QLatin1String(" and ")), lib));
            }
        }
    }
    return found;
}

void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

} // namespace

TEST(IncludeGraph, EveryIncludeOfOurLibrariesFollowsTheLinks)
{
    const LibraryGraph g = readGraph(QStringLiteral(TORKWIN_LIBRARY_GRAPH));
    // A graph that lost its libraries would pass without checking anything.
    ASSERT_GT(g.libraries.size(), 20);
    ASSERT_TRUE(closure(g, QStringLiteral("torkcore")).contains(QStringLiteral("torkcanframe")));
    const QStringList found = violations(g, qEnvironmentVariable("TORKWIN_SOURCE_DIR"));
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

// The check itself, on a small tree: "b" includes what it links, "a" reaches
// "c" only through "b", "d" includes a header of a library it does not link
// and the interface of "e", which is loaded at run time.
TEST(IncludeGraph, ReportsAHeaderOfAnUnlinkedLibrary)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    writeFile(root + QStringLiteral("/c/c.h"), "#pragma once\n");
    writeFile(root + QStringLiteral("/b/b.h"), "#pragma once\n#include \"c/c.h\"\n");
    writeFile(root + QStringLiteral("/a/a.cpp"), "#include \"b/b.h\"\n#include \"c/c.h\"\n#include \"ui_a.h\"\n");
    writeFile(root + QStringLiteral("/d/d.cpp"),
              "#include <vector>\n  #  include \"b/b.h\"\n#include \"c/c.h\"\n#include \"e/api.h\"\n");
    writeFile(root + QStringLiteral("/e/api.h"), "#pragma once\n");
    const QByteArray graph = "library c\nsource " + root.toUtf8()
        + "/c/c.h\n"
          "library b\nsource "
        + root.toUtf8()
        + "/b/b.h\nlink c\n"
          "library a\nsource "
        + root.toUtf8()
        + "/a/a.cpp\nlink b\n"
          "library d\nsource "
        + root.toUtf8()
        + "/d/d.cpp\nlink c\n"
          "library e\nsource "
        + root.toUtf8()
        + "/e/api.h\n"
          "loadable "
        + root.toUtf8() + "/e/api.h\n";
    writeFile(root + QStringLiteral("/graph.txt"), graph);
    const QStringList found = violations(readGraph(root + QStringLiteral("/graph.txt")), root);
    EXPECT_EQ(found, QStringList{QStringLiteral("d/d.cpp: includes \"b/b.h\" of b, which d does not link")});
}
