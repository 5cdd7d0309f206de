/*
 * Exercises the "key:value; key:value" format texts that describe how an object is edited, and the
 * CANopen dictionary model that derives them. The model prepares an object lazily: the tests ask
 * data() for column 6, which merges values from the linked parameter and writes torkUiFormat into
 * the object's DOM element. So a test has to call data() first and read the attributes afterwards.
 * Drag and drop and the access text taken from a parameter are checked on the same model.
 */
#include "models/torkdevicedictmodel.h"
#include "models/uiformat.h"

#include "modelsfixture.h"

#include <QMimeData>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Reads the DOM element directly instead of going through data(), so what a test sees is what
// preparation left in the document. An absent attribute reads as an empty string.
QString attr(const TorkDeviceDictModel &m, const QModelIndex &i, const char *name)
{
    return m.elementOf(i).attribute(QString::fromLatin1(name));
}

// The UI format of one object built from a one-object dictionary.
QString formatOf(const QString &objectAttributes)
{
    QDomDocument doc = documentFromText(
        QStringLiteral("<CANopenObjectList><CANopenObject %1/></CANopenObjectList>").arg(objectAttributes));
    TorkDeviceDictModel model(doc);
    // The result is dropped on purpose: the call is made for its side effect, which writes the
    // torkUiFormat that the next line reads.
    model.data(model.index(0, 6));
    return model.elementOf(model.index(0, 0)).attribute(QStringLiteral("torkUiFormat"));
}

} // namespace

TEST(UiFormat, ReadAndSetEntries)
{
    // The text has a key in the other case, an empty entry and a duplicate. Setting b replaces
    // both "B:2" and "b:3", takes the spelling of the key passed in, and drops the empty entry
    // between the two semicolons.
    QString text = QStringLiteral("a:1; B:2;; b:3");
    setUiFormatValue(text, QStringLiteral("b"), QStringLiteral("9"));
    EXPECT_EQ(text, QStringLiteral("a:1; b:9; b:9"));
    // A key that is not there yet is appended at the end. Its value may hold a colon itself.
    setUiFormatValue(text, QStringLiteral("c"), QStringLiteral("x:y"));
    EXPECT_EQ(text, QStringLiteral("a:1; b:9; b:9; c:x:y"));
    // Reading differs from writing on duplicates: the last entry wins, so X finds 2 and not 1.
    EXPECT_EQ(uiFormatValue(QStringLiteral("x:1; x:2"), QStringLiteral("X")), QStringLiteral("2"));
    // Only the first colon separates key from value, so "0:Off" comes back whole, with the blanks
    // around key and value removed.
    EXPECT_EQ(uiFormatValue(QStringLiteral(" range : 0:Off "), QStringLiteral("range")), QStringLiteral("0:Off"));
    EXPECT_EQ(uiFormatValue(QStringLiteral("a:1"), QStringLiteral("b")), QString());
    QString empty;
    setUiFormatValue(empty, QStringLiteral("updates"), QStringLiteral("r"));
    EXPECT_EQ(empty, QStringLiteral("updates:r"));
}

TEST(UiFormat, EditorFormatTable)
{
    // The editor format keeps only what an editor needs: updates and step disappear, a shape turns
    // into a type, and range, options and unit pass through. A range with named values becomes
    // options, so "0:Off,1:On" turns into "0,Off|1,On". An unknown shape falls back to text.
    const struct {
        const char *ui;
        const char *editor;
    } cases[] = {
        {"updates:r,w; shape:dial; range:0,65520; step:20", "type:integer; range:0,65520"},
        {"shape:label; range:0:Off,1:On", "type:text; options:0,Off|1,On"},
        {"type:combo; options:0,Off|1,On", "type:combo; options:0,Off|1,On"},
        {"shape:radio", "type:combo"},
        {"shape:bitfield; unit:rpm", "type:text; unit:rpm"},
        {"type:slider", "type:integer"},
        {"shape:something", "type:text"},
        // Both: the shape's type first, the given type later, so it wins.
        {"shape:dial; type:float", "type:integer; type:float"},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ui);
        EXPECT_EQ(editorFormatFromUiFormat(QString::fromLatin1(c.ui)), QString::fromLatin1(c.editor));
    }
}

TEST(TorkDeviceDictModel, UiFormatsByAccessAndIndex)
{
    // Read-only objects get r1000, while the const object below gets a plain r. Neither gets a
    // dial.
    EXPECT_EQ(formatOf(QStringLiteral(R"(index="1018" dataType="0007" accessType="ro")")),
              QStringLiteral("updates:r1000; shape:label"));
    EXPECT_EQ(formatOf(QStringLiteral(R"(index="1000" dataType="0007" accessType="const")")),
              QStringLiteral("updates:r; shape:label"));
    // The 16-bit type ends at 65535, but the expected bound is 65520, which is 3276 * 20 and so
    // the last multiple of step 20 inside the type range.
    EXPECT_EQ(formatOf(QStringLiteral(R"(index="6040" dataType="0006" accessType="rw")")),
              QStringLiteral("updates:r,w; shape:dial; range:0,65520; step:20"));
    // An empty access text counts as readable and writable. With step 1 the 8-bit bound 255 stays
    // as it is.
    EXPECT_EQ(formatOf(QStringLiteral(R"(index="2000" dataType="0005" accessType="")")),
              QStringLiteral("updates:r,w; shape:dial; range:0,255; step:1"));
    // Same data type and access as 6040, yet a text field: the index decides here, not only the
    // type.
    EXPECT_EQ(formatOf(QStringLiteral(R"(index="1017" dataType="0006" accessType="rw")")),
              QStringLiteral("updates:r,w; shape:text"));
    // Bounds this large are written with six significant digits, which gives the exponent form.
    EXPECT_EQ(formatOf(QStringLiteral(R"(index="6064" dataType="0004" accessType="ro")")),
              QStringLiteral("updates:r1000; shape:slider; range:-2.14748e+09,2.14748e+09; step:5000"));
    EXPECT_EQ(formatOf(QStringLiteral(R"(index="2001" dataType="0003" accessType="wo")")),
              QStringLiteral("updates:w; shape:dial; range:-32760,32760; step:20"));
    // The floating point type gets the fixed range 0 to 10 rather than the limits of its type.
    EXPECT_EQ(formatOf(QStringLiteral(R"(index="2002" dataType="0008" accessType="rw")")),
              QStringLiteral("updates:r,w; shape:dial; range:0,10; step:1"));
    // Limits on the object replace the type range. With 32767 as the upper end the step is 1,
    // where 65535 gave 20.
    EXPECT_EQ(formatOf(QStringLiteral(R"(index="2003" dataType="0006" lowLimit="0" highLimit="32767")")),
              QStringLiteral("updates:r,w; shape:dial; range:0,32767; step:1"));
    // A format already present is kept as it is; nothing is added to it.
    EXPECT_EQ(formatOf(QStringLiteral(R"(index="2003" dataType="0006" torkUiFormat="shape:label")")),
              QStringLiteral("shape:label"));
}

TEST(TorkDeviceDictModel, ParameterValuesAndLimitsMergeOnce)
{
    QDomDocument doc = loadTestDocument(QStringLiteral("drive.xdd"));
    TorkDeviceDictModel model(doc);
    EXPECT_EQ(model.columnCount(), 11);
    EXPECT_EQ(model.headerData(10, Qt::Horizontal).toString(), QStringLiteral("# SubObjs."));
    EXPECT_EQ(model.headerData(10, Qt::Horizontal, AttributeNameRole).toString(), QStringLiteral("subNumber"));
    EXPECT_EQ(model.data(model.index(1, 10)).toString(), QStringLiteral("3"));

    const QModelIndex velocity = model.index(6, 0);
    // Reading the headers and another row has not touched this object. The data() call for column
    // 6 below both returns a value and fills in the attributes checked after it.
    EXPECT_FALSE(model.elementOf(velocity).hasAttribute(QStringLiteral("torkUiFormat")));
    EXPECT_EQ(model.data(model.index(6, 6)).toString(), QStringLiteral("1000"));
    EXPECT_EQ(attr(model, velocity, "actualValue"), QStringLiteral("1500"));
    EXPECT_EQ(attr(model, velocity, "lowLimit"), QStringLiteral("10"));
    EXPECT_EQ(attr(model, velocity, "highLimit"), QStringLiteral("40000"));
    EXPECT_EQ(attr(model, velocity, "torkUiFormat"),
              QStringLiteral("updates:r,w; shape:dial; range:10,40000; step:20"));

    // minValue 10 above maxValue 5: the type range stays.
    EXPECT_EQ(model.data(model.index(2, 6)), QVariant());
    EXPECT_EQ(attr(model, model.index(2, 0), "torkUiFormat"),
              QStringLiteral("updates:r,w; shape:dial; range:0,65520; step:20"));

    // Attributes the object has are never overwritten, and a prepared
    // object is not prepared again.
    QDomElement controlword = model.elementOf(model.index(3, 0));
    controlword.setAttribute(QStringLiteral("defaultValue"), QStringLiteral("6"));
    model.data(model.index(3, 6));
    EXPECT_EQ(controlword.attribute(QStringLiteral("defaultValue")), QStringLiteral("6"));
    controlword.setAttribute(QStringLiteral("torkUiFormat"), QStringLiteral("shape:text"));
    // Taking the default away makes a second merge detectable, since that could put the attribute
    // back.
    controlword.removeAttribute(QStringLiteral("defaultValue"));
    model.data(model.index(3, 6));
    EXPECT_FALSE(controlword.hasAttribute(QStringLiteral("defaultValue")));

    // Sub-objects take the index of their record for the numeric test.
    const QModelIndex vendor = model.index(1, 0, model.index(1, 0));
    model.data(model.index(1, 6, model.index(1, 0)));
    EXPECT_EQ(attr(model, vendor, "torkUiFormat"), QStringLiteral("updates:r1000; shape:label"));
}

TEST(TorkDeviceDictModel, DragPreparesListedRowsOnly)
{
    QDomDocument doc = loadTestDocument(QStringLiteral("drive.xdd"));
    TorkDeviceDictModel model(doc);
    model.setLockedNodeId(QStringLiteral("2"));

    // mimeData() hands ownership to the caller, hence the unique_ptr. With no rows listed, the
    // exported text must not show that any object was prepared.
    std::unique_ptr<QMimeData> all(model.mimeData({}));
    ASSERT_TRUE(all);
    EXPECT_FALSE(all->text().contains(QStringLiteral("torkUiFormat")));

    // Columns 2 and 3 are arbitrary; what counts is the row each index stands for.
    std::unique_ptr<QMimeData> some(model.mimeData({model.index(1, 2), model.index(6, 3)}));
    ASSERT_TRUE(some);
    QDomDocument out = documentFromText(some->text());
    const QDomElement velocity = findObjectElement(out, QString(), QStringLiteral("6081"), QString());
    EXPECT_EQ(velocity.attribute(QStringLiteral("actualValue")), QStringLiteral("1500"));
    EXPECT_EQ(velocity.attribute(QStringLiteral("nodeId")), QStringLiteral("2"));
    EXPECT_FALSE(velocity.attribute(QStringLiteral("torkUiFormat")).isEmpty());
    // Only the record 1018 was listed, but its sub-object 02 must be prepared along with it.
    EXPECT_FALSE(findObjectElement(out, QString(), QStringLiteral("1018"), QStringLiteral("02"))
                     .attribute(QStringLiteral("torkUiFormat"))
                     .isEmpty());

    // A copy drop is accepted without altering the document, and a link drop is refused. Both are
    // compared against the text taken here.
    const QString before = model.documentText();
    EXPECT_TRUE(model.dropMimeData(some.get(), Qt::CopyAction, 0, 0, QModelIndex()));
    EXPECT_FALSE(model.dropMimeData(some.get(), Qt::LinkAction, 0, 0, QModelIndex()));
    EXPECT_EQ(model.documentText(), before);
}

// An object without type and access takes them from its parameter; a
// parameter without an "access" attribute has the default access "read".
TEST(TorkDeviceDictModel, AccessTakenFromTheParameter)
{
    const struct {
        const char *parameterAccess; // null: no attribute
        const char *shown;
    } cases[] = {
        {nullptr, "ro"},           {"read", "ro"},     {"write", "wo"},  {"readWrite", "rw"},
        {"readWriteOutput", "rw"}, {"const", "const"}, {"noAccess", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.parameterAccess ? c.parameterAccess : "(none)");
        // The attribute is inserted together with its leading blank, so the null case yields a
        // parameter with no access attribute at all, which is different from an empty one.
        const QString access =
            c.parameterAccess ? QStringLiteral(" access=\"%1\"").arg(QLatin1String(c.parameterAccess)) : QString();
        // The object has neither dataType nor accessType; uniqueIDRef="UID_P" is its only link to
        // the parameter that supplies them.
        QDomDocument doc = documentFromText(
            QStringLiteral("<ISO15745ProfileContainer><ProfileBody><ApplicationProcess><parameterList>"
                           "<parameter uniqueID=\"UID_P\"%1><UINT/></parameter>"
                           "</parameterList></ApplicationProcess></ProfileBody><ProfileBody><ApplicationLayers>"
                           "<CANopenObjectList><CANopenObject index=\"2000\" name=\"Gain\" objectType=\"7\" "
                           "uniqueIDRef=\"UID_P\"/></CANopenObjectList></ApplicationLayers></ProfileBody>"
                           "</ISO15745ProfileContainer>")
                .arg(access));
        TorkDeviceDictModel model(doc);
        ASSERT_EQ(model.rowCount(), 1);
        EXPECT_EQ(model.data(model.index(0, TorkDeviceDescModel::ColAccess)).toString(), QLatin1String(c.shown));
    }
}
