// The object editor's documents: the conversion of older object lists, the
// migration from the module properties, the panel document in the project,
// and the four export files; the prefixed description file through the
// panel.
#include "drivepanelfixture.h"

#include "models/xmlnames.h"
#include "panels/drive/objecteditorexport.h"
#include "panels/drive/torkcontentobjedit.h"
#include "support/testenv.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QTreeView>

namespace {

// Yields an empty array both for an empty file and for one that can't be opened, so the export
// tests check the folder listing before they conclude anything from missing bytes.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// WriteOnly truncates, so the locale test can rewrite the same dict.xdd on each pass. A short
// write counts as a failure, and the file is closed, and with that flushed, when the function
// returns.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Counts the elements directly under the document node; declarations and comments are passed over.
// A well-formed file gives 1, and a list appended beside the root instead of inside it would give
// 2.
int rootElements(const QDomDocument &doc)
{
    int n = 0;
    for (QDomElement e = doc.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        ++n;
    return n;
}

// Shared ground for the document tests. bind() has to come first, since the other helpers work on
// the panel it creates. After that, rows enter the editor by dropText() or addFromDictionary(),
// setValue() edits them, selectRows() picks those to export and exportTo() runs the export action.
// What the panel sends and asks is read back from the inherited message and prompt records.
class ObjEditDocuments : public DrivePanelFixture
{
protected:
    void bind()
    {
        // The assignment destroys a previous panel only after the new one has been built. A test
        // that wants the old panel's list saved before the new one loads must therefore reset the
        // pointer itself first.
        panel = bindPanel<TorkContentObjEdit>(QStringLiteral("drive_canopen_objects"));
        // Plays the module's answer with node id 5; the lines of the .txt export are expected to
        // begin with it, as "005.".
        panel->msgIn(TorkMessage(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("NodeId=5")));
    }
    void dropText(const QString &xml)
    {
        QMimeData mime;
        mime.setText(xml);
        // In a helper, ASSERT leaves just the helper: the test is marked as failed, but the
        // caller's next line still runs.
        ASSERT_TRUE(panel->editorModel()->dropMimeData(&mime, Qt::CopyAction, 0, 0, QModelIndex()));
    }
    // Takes the bare hexadecimal index, as in "6040", and looks for "6040h" with sub-index 0. The
    // lookup also matches elements that spell these as "6040" and "00". An object that isn't in
    // the list gives an invalid index.
    QModelIndex editorRow(const char *index) const
    {
        return panel->editorModel()->findObject(QString(), QLatin1String(index) + QLatin1Char('h'),
                                                QStringLiteral("0"));
    }
    // Edits through the model's value column as a cell edit would, and fails the test if the model
    // refuses the value.
    void setValue(const char *index, const QString &value)
    {
        const QModelIndex row = editorRow(index);
        ASSERT_TRUE(panel->editorModel()->setData(row.sibling(row.row(), TorkDeviceDescModel::ColValue), value));
    }
    // Hands over source model indexes in the order given, without going through the tree's
    // selection or its proxy. The CSV, CDCF and text checks rely on that order.
    void addFromDictionary(const QStringList &indexes)
    {
        QModelIndexList rows;
        for (const QString &index : indexes)
            rows.append(panel->dictionaryModel()->findObject(QString(), index + QLatin1Char('h'), QStringLiteral("0")));
        panel->addToEditor(rows);
    }
    // The table shows the proxy model, so each row found in the editor model is mapped before it
    // is selected. The old selection is cleared first because Select only adds; rows left over
    // from an earlier call would otherwise join the next export.
    void selectRows(const QStringList &indexes)
    {
        auto *table = panel->findChild<QTableView *>(QStringLiteral("tableViewObjEditor"));
        table->clearSelection();
        for (const QString &index : indexes) {
            const QModelIndex row =
                panel->editorModel()->findObject(QString(), index + QLatin1Char('h'), QStringLiteral("0"));
            table->selectionModel()->select(panel->editorProxy()->mapFromSource(row),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    // Export through the real dialog path: the scripted prompt names the file.
    void exportTo(const QString &path)
    {
        // The answer has to be queued before the trigger, as the dialog is asked for while the
        // action runs.
        prompt.answerFileName(path);
        panel->findChild<QAction *>(QStringLiteral("actionExport"))->trigger();
    }
    // Picks out the requests for the two older properties. The messages are copied, so a test can
    // clear the record of sent messages and still answer these very requests with answerTo(). An
    // empty result means that the panel started no migration.
    QList<TorkMessage> oldListRequests() const
    {
        QList<TorkMessage> out;
        for (const TorkMessage &m : sent.ofType(TM_GETPROPERTY))
            if (m.data.toString() == QLatin1String("ObjectList") || m.data.toString() == QLatin1String("ObjectsEdited"))
                out.append(m);
        return out;
    }

    // Destroyed before the base class and its project, which matters because the panel saves its
    // list there on destruction.
    std::unique_ptr<TorkContentObjEdit> panel;
    QTemporaryDir dir;
};

// A list of one object whose value, 15, differs from those the description files give, so it is
// recognisable after a drop, a migration or a reload. It serves both as dropped text and as the
// content of "ObjectsEdited".
const char *const kEditedXml = R"(<CANopenObjectList>
 <CANopenObject index="6040" subIndex="00" name="Controlword" objectType="7" dataType="0006" accessType="rw" actualValue="15"/>
</CANopenObjectList>)";

} // namespace

// Each line reads access, index, sub-index, type and value, with the name after "#". The access
// letter leaves no trace in the result, while the type name becomes its number: unsigned16 gives
// 6, integer8 gives 2. The XML is compared character by character, so attribute order and line
// breaks count as well.
TEST(ObjEditConvert, OldObjectListsTable)
{
    const struct {
        const char *name;
        QString text;
        QString xml;
    } cases[] = {
        {"heartbeat line", "w,1017h,0h,unsigned16,1000 # Producer heartbeat time",
         "<CANopenObjectList>\n<CANopenSubObject name=\"Producer heartbeat time\" index=\"1017h\" subIndex=\"0h\" "
         "objectType=\"7\" dataType=\"6\" actualValue=\"1000\"/>\n</CANopenObjectList>\n"},
        {"fields trimmed, further fields ignored, no comment", " r , 6040 , 00 , integer8 , -3 , x, y",
         "<CANopenObjectList>\n<CANopenSubObject name=\"\" index=\"6040\" subIndex=\"00\" objectType=\"7\" "
         "dataType=\"2\" "
         "actualValue=\"-3\"/>\n</CANopenObjectList>\n"},
        {"capitals and an empty value are skipped",
         "w,1017h,0h,UNSIGNED16,1000 # upper\nw,6040h,0h,unsigned16, # empty\n\n# only a comment", ""},
        {"unknown type skipped, later line kept", "w,2000h,0h,float,1\nw,2001h,1h,visible_string,abc # Name",
         "<CANopenObjectList>\n<CANopenSubObject name=\"Name\" index=\"2001h\" subIndex=\"1h\" objectType=\"7\" "
         "dataType=\"9\" actualValue=\"abc\"/>\n</CANopenObjectList>\n"},
        {"escapes", "w,2000h,0h,unsigned8,1 # a & b < c \"d\" > e",
         "<CANopenObjectList>\n<CANopenSubObject name=\"a &amp; b &lt; c &quot;d&quot; &gt; e\" index=\"2000h\" "
         "subIndex=\"0h\" objectType=\"7\" dataType=\"5\" actualValue=\"1\"/>\n</CANopenObjectList>\n"},
        {"empty text", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString xml = TorkContentObjEdit::convertObjectList(c.text);
        EXPECT_EQ(xml, c.xml);
        // Text without a usable line converts to an empty string rather than to an empty list
        // element, and an empty string would not parse as XML.
        if (!xml.isEmpty()) {
            QDomDocument doc;
            ASSERT_TRUE(doc.setContent(xml));
        }
    }
    // The escaped name reads back as written.
    QDomDocument doc;
    // The table compares the escaped text; parsing it here shows that the escapes are also the
    // ones an XML reader turns back into the same name.
    ASSERT_TRUE(
        doc.setContent(TorkContentObjEdit::convertObjectList(QStringLiteral("w,2000h,0h,unsigned8,1 # a & b < c"))));
    EXPECT_EQ(doc.documentElement().firstChildElement().attribute(QStringLiteral("name")), QStringLiteral("a & b < c"));
}

TEST(ObjEditConvert, SiblingPathsReplaceTheFinalSuffixOnly)
{
    // The folder "cfg.xdc.d" holds the suffix too and must stay as it is; replacing each ".xdc" in
    // the path would point to another folder.
    EXPECT_EQ(exportSiblingPath(QStringLiteral("/a/cfg.xdc.d/x.xdc"), QStringLiteral(".csv")),
              QStringLiteral("/a/cfg.xdc.d/x.csv"));
    // The suffix is matched without regard to case. A path that ends in something else, as in the
    // next check, keeps its whole name and gets the new suffix appended.
    EXPECT_EQ(exportSiblingPath(QStringLiteral("/a/b.XDC"), QStringLiteral(".cdcf")), QStringLiteral("/a/b.cdcf"));
    EXPECT_EQ(exportSiblingPath(QStringLiteral("/a/b.xdc.txt"), QStringLiteral(".csv")),
              QStringLiteral("/a/b.xdc.txt.csv"));
}

TEST_F(ObjEditDocuments, MigrationFromBothPropertiesInOrder)
{
    bind();
    // Kept from before the record is cleared: the panel accepts an answer only if it belongs to
    // one of its own requests, so the answers below are built from these messages.
    const QList<TorkMessage> asked = oldListRequests();
    // An ASSERT, because at(0) and at(1) below need both entries to exist.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked.at(0).data.toString(), QStringLiteral("ObjectList"));
    sent.clear();

    // Another master's answer takes nothing over.
    panel->msgIn(TorkMessage(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("ObjectsEdited=") + QLatin1String(kEditedXml)));
    EXPECT_EQ(panel->editorModel()->rowCount(), 0);
    EXPECT_TRUE(sent.messages.isEmpty());

    // Two usable lines become two rows. Once they are taken over, the panel empties the property
    // in the module, so the next start finds nothing to migrate.
    panel->msgIn(answerTo(asked.at(0), TS_ANSWER,
                          QStringLiteral("ObjectList=w,1017h,0h,unsigned16,1000 # Producer heartbeat time\n"
                                         "w,1018h,1h,unsigned32,5 # Vendor")));
    EXPECT_EQ(panel->editorModel()->rowCount(), 2);
    EXPECT_EQ(sent.texts(), QStringList{"TM_SETPROPERTY:TS_REQUEST:ObjectList="});
    const QModelIndex heartbeat = editorRow("1017");
    ASSERT_TRUE(heartbeat.isValid());
    EXPECT_EQ(panel->editorModel()->data(heartbeat.sibling(heartbeat.row(), TorkDeviceDescModel::ColName)).toString(),
              QStringLiteral("Producer heartbeat time"));

    // "ObjectsEdited" comes second and replaces the list.
    panel->msgIn(answerTo(asked.at(1), TS_ANSWER, QStringLiteral("ObjectsEdited=") + QLatin1String(kEditedXml)));
    // One row instead of three shows that the second answer replaces the migrated rows and doesn't
    // add to them.
    EXPECT_EQ(panel->editorModel()->rowCount(), 1);
    EXPECT_TRUE(editorRow("6040").isValid());
    EXPECT_EQ(sent.texts().last(), QStringLiteral("TM_SETPROPERTY:TS_REQUEST:ObjectsEdited="));
    // One clearing request for each property and nothing more.
    EXPECT_EQ(sent.messages.size(), 2);
}

// The type in capitals makes the only line unusable, so the conversion gives nothing to load. The
// property is cleared all the same, while the rows already in the editor are left alone.
TEST_F(ObjEditDocuments, MigrationWithoutUsableLinesStillClears)
{
    bind();
    const QList<TorkMessage> asked = oldListRequests();
    ASSERT_EQ(asked.size(), 2);
    // Puts a row in place that a wrongly loaded empty result would remove. The record is cleared
    // afterwards, so the counts below cover just the answers.
    dropText(QLatin1String(kEditedXml));
    sent.clear();
    panel->msgIn(answerTo(asked.at(0), TS_ANSWER, QStringLiteral("ObjectList=w,1017h,0h,UNSIGNED16,1000 # x")));
    EXPECT_EQ(panel->editorModel()->rowCount(), 1); // the list stays as it was
    EXPECT_EQ(sent.texts(), QStringList{"TM_SETPROPERTY:TS_REQUEST:ObjectList="});
    // An empty property changes and clears nothing.
    panel->msgIn(answerTo(asked.at(1), TS_ANSWER, QStringLiteral("ObjectsEdited=")));
    // Still the one request from the first answer: a property that is already empty needs no
    // clearing.
    EXPECT_EQ(sent.messages.size(), 1);
}

TEST_F(ObjEditDocuments, SavedAndReloadedAnEmptyListToo)
{
    bind();
    dropText(QLatin1String(kEditedXml));
    EXPECT_TRUE(panel->saveToProject().isEmpty());
    // Read from the project's own XML and not from the panel, so this checks what a later panel
    // will find. The list sits as a child element inside "EditorObjects".
    const QDomElement stored = contentElement(QStringLiteral("drive_canopen_objects"))
                                   .firstChildElement(QStringLiteral("docs"))
                                   .firstChildElement(QStringLiteral("EditorObjects"));
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(stored.firstChildElement().tagName(), QStringLiteral("CANopenObjectList"));
    EXPECT_EQ(stored.firstChildElement().firstChildElement().attribute(QStringLiteral("actualValue")),
              QStringLiteral("15"));

    // A new panel takes the stored list and asks for no older property.
    panel.reset();
    // Cleared after the old panel is gone and before the new one is bound, so that any request
    // found below comes from the new panel.
    sent.clear();
    bind();
    EXPECT_TRUE(oldListRequests().isEmpty());
    ASSERT_EQ(panel->editorModel()->rowCount(), 1);
    // Row 0 can be used directly because the list was just checked to hold a single row.
    EXPECT_EQ(panel->editorModel()->data(editorRow("6040").sibling(0, TorkDeviceDescModel::ColValue)).toString(),
              QStringLiteral("15"));

    // Emptied and saved: the empty list is stored, and still no migration.
    panel->editorModel()->removeIndexes({editorRow("6040")});
    panel.reset(); // the destructor saves
    // Fetched again, since the destructor has saved the list anew after the first element was
    // looked up.
    const QDomElement empty = contentElement(QStringLiteral("drive_canopen_objects"))
                                  .firstChildElement(QStringLiteral("docs"))
                                  .firstChildElement(QStringLiteral("EditorObjects"));
    ASSERT_FALSE(empty.isNull());
    EXPECT_EQ(empty.firstChildElement().tagName(), QStringLiteral("CANopenObjectList"));
    // A root without children is what tells an emptied list from one that was never saved. Were
    // nothing stored, the next panel would ask for the older properties again and could bring
    // removed rows back.
    EXPECT_FALSE(empty.firstChildElement().hasChildNodes());
    sent.clear();
    bind();
    EXPECT_TRUE(oldListRequests().isEmpty());
    EXPECT_EQ(panel->editorModel()->rowCount(), 0);
}

TEST_F(ObjEditDocuments, ExportWritesFourFilesFromTheSameRows)
{
    bind();
    ASSERT_TRUE(panel->loadDictionary(modelsDataFile(QStringLiteral("drive.xdd"))));
    // Four rows are added but three selected below; 1000h stays out of the first export and shows
    // that unselected rows are left out.
    addFromDictionary({"2100", "6040", "6081", "1000"});
    setValue("2100", QStringLiteral("300"));
    // Typed in the "h" notation to follow one value through the formats: 0x1F in the .xdc, 31 in
    // the .txt and the bytes 1F 00 in the .cdcf.
    setValue("6040", QStringLiteral("1Fh"));
    selectRows({"2100", "6040", "6081"});
    // The export fills values into a description document. This snapshot is compared after each
    // export to show that the work is done on a copy and not on the dictionary in the panel.
    const QString before = panel->dictionaryDocument().toString(1);

    // The folder name contains ".xdc" so that a replacement in the wrong place of the path would
    // show up as a missing or misplaced file.
    const QString folder = dir.path() + QStringLiteral("/out.xdc.d");
    ASSERT_TRUE(QDir().mkpath(folder));
    exportTo(folder + QStringLiteral("/cfg")); // no extension: ".xdc" is added
    EXPECT_TRUE(prompt.mismatches().isEmpty());
    ASSERT_GE(prompt.asked().size(), 1);
    EXPECT_EQ(prompt.asked().at(0).text,
              QStringLiteral("Export object values to .xdc, .txt, .csv,  and Concise CDF file"));
    EXPECT_EQ(prompt.asked().at(0).items, QStringList{"CANopen Device Configuration (*.xdc)"});
    // The one entry is the file dialog; each file that could not be written would have added a
    // message.
    EXPECT_EQ(prompt.asked().size(), 1); // nothing failed
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
              (QStringList{"cfg.cdcf", "cfg.csv", "cfg.txt", "cfg.xdc"}));
    // Nothing may turn up next to the folder either, which is where a path cut at the first ".xdc"
    // would lead.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"out.xdc.d"});

    // .xdc: one well-formed document with a single root; the values at the
    // objects and in the parameter list.
    QDomDocument xdc;
    QString error;
    ASSERT_TRUE(xdc.setContent(fileBytes(folder + QStringLiteral("/cfg.xdc")), &error)) << error.toStdString();
    EXPECT_EQ(rootElements(xdc), 1);
    EXPECT_EQ(
        findObjectElement(xdc, QString(), QStringLiteral("2100"), QString()).attribute(QStringLiteral("actualValue")),
        QStringLiteral("300"));
    EXPECT_EQ(
        findObjectElement(xdc, QString(), QStringLiteral("6040"), QString()).attribute(QStringLiteral("actualValue")),
        QStringLiteral("0x1F"));
    EXPECT_FALSE(findObjectElement(xdc, QString(), QStringLiteral("1000"), QString())
                     .hasAttribute(QStringLiteral("actualValue")));
    EXPECT_EQ(firstElementByLocalName(xdc, QStringLiteral("ProfileBody")).attribute(QStringLiteral("fileName")),
              QStringLiteral("cfg.xdc"));

    // .csv: the header and one line per row, split at ";".
    const QStringList csv =
        QString::fromUtf8(fileBytes(folder + QStringLiteral("/cfg.csv"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The header and the three selected rows; the empty part after a final line break is skipped
    // by the split.
    ASSERT_EQ(csv.size(), 4);
    EXPECT_EQ(csv.at(0).split(QLatin1Char(';')),
              (QStringList{"index", "subIndex", "name", "actualValue", "defaultValue", "dataType", "accessType",
                           "torkStatusTxt"}));
    // The status text in the last column is left out of the comparison. The empty fifth field is a
    // default value the object doesn't have; its separator must still be there, or the later
    // columns would shift.
    EXPECT_EQ(csv.at(1).split(QLatin1Char(';')).mid(0, 7),
              (QStringList{"2100h", "0h", "Tuning gain", "300", "", "unsigned16", "rw"}));
    EXPECT_EQ(csv.at(3).split(QLatin1Char(';')).mid(0, 6),
              (QStringList{"6081h", "0h", "Profile velocity", "1500", "1000", "unsigned32"}));

    // .cdcf: entry by entry, the rows' index, sub-index, size and data.
    const QByteArray cdcf = fileBytes(folder + QStringLiteral("/cfg.cdcf"));
    // Guards the read of the entry count, which takes the first four bytes.
    ASSERT_GE(cdcf.size(), 4);
    // Puts four bytes together with the lowest first. Each goes through quint8, because a plain
    // char of 0x80 or above may be negative and would then set the higher bits as well.
    auto u32 = [&](int at) {
        return quint32(quint8(cdcf[at])) | quint32(quint8(cdcf[at + 1])) << 8 | quint32(quint8(cdcf[at + 2])) << 16
            | quint32(quint8(cdcf[at + 3])) << 24;
    };
    EXPECT_EQ(u32(0), 3u);
    struct Entry {
        quint16 index;
        quint8 sub;
        quint32 size;
        quint32 data;
    };
    // The sizes follow the data types, two bytes for unsigned16 and four for unsigned32. 6081h was
    // never edited here, so 1500 is the value it brought along from the dictionary.
    const Entry expected[] = {{0x2100, 0, 2, 300}, {0x6040, 0, 2, 0x1F}, {0x6081, 0, 4, 1500}};
    // Starts behind the count. Each entry has a head of seven bytes (index 2, sub-index 1, size 4)
    // followed by its data, so the position moves from 4 to 13, 22 and finally 33.
    int at = 4;
    for (const Entry &e : expected) {
        SCOPED_TRACE(e.index);
        ASSERT_LE(at + 7, cdcf.size());
        EXPECT_EQ(quint16(quint8(cdcf[at]) | quint8(cdcf[at + 1]) << 8), e.index);
        EXPECT_EQ(quint8(cdcf[at + 2]), e.sub);
        EXPECT_EQ(u32(at + 3), e.size);
        // Gathers as many bytes as the entry's own size says, again lowest first: 2C 01 gives
        // 0x012C, which is 300.
        quint32 data = 0;
        for (quint32 b = 0; b < e.size; ++b)
            data |= quint32(quint8(cdcf[at + 7 + int(b)])) << (8 * b);
        EXPECT_EQ(data, e.data);
        at += 7 + int(e.size);
    }
    // The walk must end exactly at the end of the file; bytes left over would mean an entry beyond
    // the counted ones.
    EXPECT_EQ(at, cdcf.size());

    // .txt: the write list of the same rows.
    EXPECT_EQ(QString::fromUtf8(fileBytes(folder + QStringLiteral("/cfg.txt"))),
              QStringLiteral("005.2100h.00h,unsigned16,300 # Tuning gain\n005.6040h.00h,unsigned16,31 # Controlword\n"
                             "005.6081h.00h,unsigned32,1500 # Profile velocity\n"));

    // A second export of other rows holds only its own values, and the
    // dictionary on show is as it was.
    EXPECT_EQ(panel->dictionaryDocument().toString(1), before);
    selectRows({"1000"});
    setValue("1000", QStringLiteral("0x00020192"));
    // Selected once more after the edit, so the choice of rows doesn't depend on what the edit
    // does to the selection.
    selectRows({"1000"});
    // The capital suffix is kept for the file the user named, while the other three are derived
    // from it in small letters. The listing is sorted by character code, which puts "XDC" before
    // "cdcf".
    exportTo(folder + QStringLiteral("/second.XDC"));
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("second*")}, QDir::Files, QDir::Name),
              (QStringList{"second.XDC", "second.cdcf", "second.csv", "second.txt"}));
    QDomDocument second;
    ASSERT_TRUE(second.setContent(fileBytes(folder + QStringLiteral("/second.XDC"))));
    EXPECT_EQ(findObjectElement(second, QString(), QStringLiteral("1000"), QString())
                  .attribute(QStringLiteral("actualValue")),
              QStringLiteral("0x00020192"));
    // These two had values in the first export. Finding none here shows that the second began from
    // the unchanged dictionary.
    for (const char *index : {"2100", "6040"})
        EXPECT_FALSE(findObjectElement(second, QString(), QLatin1String(index), QString())
                         .hasAttribute(QStringLiteral("actualValue")))
            << index;
    EXPECT_EQ(panel->dictionaryDocument().toString(1), before);
    // A constant object is never written: the write list is empty.
    EXPECT_TRUE(fileBytes(folder + QStringLiteral("/second.txt")).isEmpty());
}

TEST_F(ObjEditDocuments, TextSurvivesAnEightBitLocale)
{
    // What the C locale does to 8-bit text: no UTF-8 for "ä".
    QTextCodec *const locale = QTextCodec::codecForLocale();
    // This setting holds for the whole process, so without the restore below it would leak into
    // tests that run later.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
    // A destructor does the restoring because a failed ASSERT returns from the middle of the test;
    // a plain call at the end would then be skipped.
    struct Restore {
        QTextCodec *codec;
        ~Restore() { QTextCodec::setCodecForLocale(codec); }
    } restore{locale};

    const struct {
        const char *name;
        const char *declaration;
        const char *codec;
    } cases[] = {
        {"declared UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", "UTF-8"},
        {"declared Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n", "ISO-8859-1"},
        {"no declaration", "", "UTF-8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The euro sign has no Latin-1 byte: a character reference in the
        // file, and one again in a Latin-1 export.
        const QString name = QStringLiteral("Drehzahl \u00e4 & \u20ac Co");
        // The euro sign appears as a numeric reference, so the same body can be encoded in Latin-1
        // and in UTF-8. The "ä" is a real character and becomes one byte, E4, or two, C3 A4,
        // depending on the case.
        const QString body = QStringLiteral("<Container><ProfileBody><ApplicationLayers><CANopenObjectList>"
                                            "<CANopenObject index=\"2000\" name=\"Drehzahl \u00e4 &amp; &#8364; Co\" "
                                            "objectType=\"7\" dataType=\"0006\" accessType=\"rw\"/>"
                                            "</CANopenObjectList></ApplicationLayers></ProfileBody></Container>\n");
        const QString dictionary = dir.path() + QStringLiteral("/dict.xdd");
        ASSERT_TRUE(
            writeFile(dictionary, QTextCodec::codecForName(c.codec)->fromUnicode(QLatin1String(c.declaration) + body)));
        // Each pass needs a fresh project: the panel of the pass before has saved its row, and a
        // new panel would load it again.
        newProject();
        bind();
        ASSERT_TRUE(panel->loadDictionary(dictionary));
        addFromDictionary({"2000"});
        setValue("2000", QStringLiteral("7"));
        const QString xdcPath = dir.path() + QStringLiteral("/umlaut.xdc");
        exportTo(xdcPath);

        const QByteArray xdcBytes = fileBytes(xdcPath);
        // Written in the encoding the declaration names, which stays.
        const QByteArray declared = QByteArray("encoding='") + c.codec + "'";
        // The export writes the declaration with single quotes although the source file has double
        // ones, hence the form searched for. Without a declaration in the source, none may appear
        // in the first line.
        EXPECT_EQ(xdcBytes.left(xdcBytes.indexOf('\n')).contains(declared), *c.declaration != 0)
            << xdcBytes.left(80).toStdString();
        // Searches the raw bytes in the expected encoding, as parsing alone wouldn't tell which
        // encoding was used.
        EXPECT_TRUE(
            xdcBytes.contains(QTextCodec::codecForName(c.codec)->fromUnicode(QStringLiteral("Drehzahl \u00e4"))));
        QDomDocument xdc;
        QString error;
        ASSERT_TRUE(xdc.setContent(xdcBytes, &error)) << error.toStdString();
        const QDomElement object = findObjectElement(xdc, QString(), QStringLiteral("2000"), QString());
        // Compares the whole name after parsing, which includes the euro sign and the ampersand,
        // whatever form they have in the file.
        EXPECT_EQ(object.attribute(QStringLiteral("name")), name);
        EXPECT_EQ(object.attribute(QStringLiteral("actualValue")), QStringLiteral("7"));
        // The other files are UTF-8 whatever the locale.
        EXPECT_TRUE(QString::fromUtf8(fileBytes(dir.path() + QStringLiteral("/umlaut.csv"))).contains(name));
        EXPECT_TRUE(QString::fromUtf8(fileBytes(dir.path() + QStringLiteral("/umlaut.txt")))
                        .endsWith(name + QLatin1Char('\n')));
        // Destroys the panel while its own project is still current, before the next pass replaces
        // that project.
        panel.reset();
    }
}

TEST_F(ObjEditDocuments, EveryFileThatCannotBeWrittenIsReported)
{
    bind();
    ASSERT_TRUE(panel->loadDictionary(modelsDataFile(QStringLiteral("drive.xdd"))));
    addFromDictionary({"6040"});
    // A regular file stands where the export expects a folder. No path below it can be opened,
    // whatever rights the user running the test has.
    const QString blocker = dir.path() + QStringLiteral("/out.xdc.d");
    ASSERT_TRUE(writeFile(blocker, "a file, not a folder"));
    exportTo(blocker + QStringLiteral("/cfg.xdc"));
    QStringList reported;
    // Skips the first entry, which is the file dialog; the rest must be one message for each
    // failed file.
    for (const TorkScriptedPrompt::Asked &a : prompt.asked().mid(1)) {
        EXPECT_EQ(a.title, QStringLiteral("File error"));
        EXPECT_EQ(a.buttons, QMessageBox::Ok);
        reported.append(a.text);
    }
    // All four are listed, so a failure with one file doesn't keep the export from trying the
    // next. The order is the one in which they are reported.
    EXPECT_EQ(reported,
              (QStringList{"Could not write\n" + blocker + "/cfg.xdc", "Could not write\n" + blocker + "/cfg.csv",
                           "Could not write\n" + blocker + "/cfg.cdcf", "Could not write\n" + blocker + "/cfg.txt"}));
    EXPECT_EQ(fileBytes(blocker), QByteArray("a file, not a folder"));

    // Without a dictionary there is no .xdc and no word about it; a
    // cancelled dialog writes nothing.
    panel->loadDictionary(QString());
    // Forgets the dialog and the four messages above, so the count below starts from zero.
    prompt.clear();
    exportTo(dir.path() + QStringLiteral("/plain.xdc"));
    EXPECT_EQ(prompt.asked().size(), 1);
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("plain*")}, QDir::Files, QDir::Name),
              (QStringList{"plain.cdcf", "plain.csv", "plain.txt"}));
    prompt.answerCancel();
    panel->findChild<QAction *>(QStringLiteral("actionExport"))->trigger();
    // The blocking file and the three "plain" files; the cancelled dialog has added none.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 4);
}

TEST_F(ObjEditDocuments, PrefixedDescriptionThroughThePanel)
{
    bind();
    // Open Dict. through the dialog: the path goes to the module.
    prompt.answerFileName(modelsDataFile(QStringLiteral("prefixed.xdd")));
    sent.clear();
    panel->findChild<QAction *>(QStringLiteral("actionOpen"))->trigger();
    EXPECT_EQ(prompt.asked().at(0).text, QStringLiteral("Open Device Description/Configuration"));
    ASSERT_EQ(panel->dictionaryModel()->rowCount(), 15);
    // Checked before last() is called, which needs at least one message in the list.
    ASSERT_FALSE(sent.ofType(TM_SETPROPERTY).isEmpty());
    EXPECT_EQ(sent.ofType(TM_SETPROPERTY).last().data.toString(),
              QStringLiteral("ConfigFilePath=") + modelsDataFile(QStringLiteral("prefixed.xdd")));
    // The overlay is hidden once the dictionary has objects to show. The question is put relative
    // to the panel because the panel itself hasn't been shown yet.
    EXPECT_FALSE(panel->dictionaryOverlay()->isVisibleTo(panel.get()));

    const QModelIndex velocity =
        panel->dictionaryModel()->findObject(QString(), QStringLiteral("6081h"), QStringLiteral("0"));
    EXPECT_EQ(velocity.sibling(velocity.row(), TorkDeviceDescModel::ColDataType).data().toString(),
              QStringLiteral("unsigned32"));
    EXPECT_EQ(velocity.sibling(velocity.row(), TorkDeviceDescModel::ColAccess).data().toString(), QStringLiteral("rw"));

    // Add from the tree: plain elements carrying type and access.
    auto *tree = panel->findChild<QTreeView *>(QStringLiteral("treeViewDeviceCfg"));
    // Shown and activated first, since a widget gets the keyboard focus only in an active window.
    showActive(panel.get());
    tree->setFocus();
    for (const char *index : {"6040", "6041", "6081"}) {
        const QModelIndex row = panel->dictionaryModel()->findObject(QString(), QLatin1String(index) + QLatin1Char('h'),
                                                                     QStringLiteral("0"));
        // The tree works on the proxy model, so the source index is mapped. Select adds to the
        // selection, which is how the loop ends with all three rows chosen.
        tree->selectionModel()->select(panel->dictionaryProxy()->mapFromSource(row),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    panel->findChild<QAction *>(QStringLiteral("actionAdd"))->trigger();
    ASSERT_EQ(panel->editorModel()->rowCount(), 3);
    // Looks at the elements themselves: in this description, type and access stand in the
    // parameter list, and the added rows must carry them along, as the editor's document has no
    // such list.
    const QDomElement list = panel->editorModel()->document().documentElement();
    EXPECT_EQ(list.nodeName(), QStringLiteral("CANopenObjectList"));
    for (QDomElement e = list.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        SCOPED_TRACE(e.attribute(QStringLiteral("index")).toStdString());
        EXPECT_EQ(e.nodeName(), QStringLiteral("CANopenObject"));
        EXPECT_TRUE(e.hasAttribute(QStringLiteral("dataType")));
        EXPECT_TRUE(e.hasAttribute(QStringLiteral("accessType")));
    }

    // Export: one root, the values at the objects and in the prefixed
    // parameters.
    setValue("6040", QStringLiteral("6"));
    const QString path = dir.path() + QStringLiteral("/prefixed.xdc");
    exportTo(path);
    QDomDocument xdc;
    ASSERT_TRUE(xdc.setContent(fileBytes(path)));
    EXPECT_EQ(rootElements(xdc), 1);
    // The root keeps its namespace prefix, so the export has not rebuilt the document under plain
    // names.
    EXPECT_EQ(xdc.documentElement().nodeName(), QStringLiteral("q1:ISO15745ProfileContainer"));
    EXPECT_EQ(
        findObjectElement(xdc, QString(), QStringLiteral("6040"), QString()).attribute(QStringLiteral("actualValue")),
        QStringLiteral("6"));
    // Collects id, tag name and value of each parameter that has an actual value. Comparing the
    // whole list shows that the new elements take the "q1" prefix of the document and that
    // parameters of objects not exported get none.
    QStringList parameterValues;
    for (const QDomElement &p : elementsByLocalName(xdc, QStringLiteral("parameter"))) {
        const QDomElement actual = firstChildByLocalName(p, QStringLiteral("actualValue"));
        if (!actual.isNull())
            parameterValues.append(p.attribute(QStringLiteral("uniqueID")) + QLatin1Char('=') + actual.nodeName()
                                   + QLatin1Char(':') + actual.attribute(QStringLiteral("value")));
    }
    EXPECT_EQ(parameterValues,
              (QStringList{"UID_PARAM_6040=q1:actualValue:6",
                           "UID_PARAM_6041=q1:actualValue:", "UID_PARAM_6081=q1:actualValue:1500"}));
}

// A description can be well formed and still hold no object list. It loads, but there is nothing
// to add from it, and the export has no place to put the values.
TEST_F(ObjEditDocuments, DescriptionWithoutObjectListKeepsItsOneRoot)
{
    bind();
    const QString path = dir.path() + QStringLiteral("/nolist.xdd");
    ASSERT_TRUE(writeFile(path,
                          "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ISO15745ProfileContainer>"
                          "<ISO15745Profile><ProfileBody fileName=\"nolist.xdd\"/></ISO15745Profile>"
                          "</ISO15745ProfileContainer>\n"));
    ASSERT_TRUE(panel->loadDictionary(path));
    EXPECT_EQ(panel->dictionaryModel()->rowCount(), 0);
    EXPECT_TRUE(panel->dictionaryOverlay()->isVisibleTo(panel.get()));
    EXPECT_FALSE(panel->findChild<QAction *>(QStringLiteral("actionAdd"))->isEnabled());
    // Gives the editor a row by another way, since nothing can be added from this dictionary; the
    // export then has a value without a matching object.
    dropText(QLatin1String(kEditedXml));
    exportTo(dir.path() + QStringLiteral("/nolist.xdc"));
    QDomDocument xdc;
    ASSERT_TRUE(xdc.setContent(fileBytes(dir.path() + QStringLiteral("/nolist.xdc"))));
    // A list created for the value outside the container would count as a second root here and
    // leave a file that isn't well-formed XML.
    EXPECT_EQ(rootElements(xdc), 1);
    EXPECT_EQ(xdc.documentElement().nodeName(), QStringLiteral("ISO15745ProfileContainer"));
    EXPECT_TRUE(firstElementByLocalName(xdc, QStringLiteral("CANopenObjectList")).isNull());
    // The dictionary in the panel must not have gained a second root either.
    EXPECT_EQ(rootElements(panel->dictionaryDocument()), 1);
}
