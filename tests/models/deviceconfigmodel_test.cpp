/*
 * Checks what TorkDeviceConfigModel writes into the XML document it is built on: file name and
 * dates on the first profile body, and actual values taken from an edit model over another
 * document. The tests keep their own QDomDocument and read the results from it, not through the
 * model. This works because copies of a QDomDocument share their nodes.
 */
#include "models/torkdeviceconfigmodel.h"
#include "models/torkobjeditmodel.h"

#include "modelsfixture.h"

#include <gtest/gtest.h>

namespace {

// A missing object and an object without actualValue both read as empty here, because attribute()
// on a null element returns its default.
QString objectValue(const QDomDocument &doc, const char *index, const char *sub = "")
{
    return findObjectElement(doc, QString(), QString::fromLatin1(index), QString::fromLatin1(sub))
        .attribute(QStringLiteral("actualValue"));
}

QString parameterValue(const QDomDocument &doc, const char *uid)
{
    const QDomNodeList params = doc.elementsByTagName(QStringLiteral("parameter"));
    for (int i = 0; i < params.size(); ++i) {
        const QDomElement p = params.at(i).toElement();
        if (p.attribute(QStringLiteral("uniqueID")) == QLatin1String(uid))
            return p.firstChildElement(QStringLiteral("actualValue"))
                .attribute(QStringLiteral("value"), QStringLiteral("<none>"));
    }
    return QStringLiteral("<no parameter>");
}

} // namespace

TEST(TorkDeviceConfigModel, FileInfoInTheFirstProfileBody)
{
    QDomDocument doc = loadTestDocument(QStringLiteral("drive.xdd"));
    TorkDeviceConfigModel model(doc);
    model.setFileInfo(QStringLiteral("/some/folder/axis 1.xdc"), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    const QDomNodeList bodies = doc.elementsByTagName(QStringLiteral("ProfileBody"));
    const QDomElement first = bodies.at(0).toElement();
    EXPECT_EQ(first.attribute(QStringLiteral("fileName")), QStringLiteral("axis 1.xdc"));
    EXPECT_EQ(first.attribute(QStringLiteral("fileCreationDate")), QStringLiteral("2024-03-05"));
    EXPECT_EQ(first.attribute(QStringLiteral("fileCreationTime")), QStringLiteral("14:07:09"));
    EXPECT_EQ(first.attribute(QStringLiteral("fileModificationDate")), QStringLiteral("2024-03-05"));
    EXPECT_EQ(first.attribute(QStringLiteral("fileModificationTime")), QStringLiteral("14:07:09"));
    EXPECT_FALSE(bodies.at(1).toElement().hasAttribute(QStringLiteral("fileModificationDate")));

    // Without a ProfileBody there is no place for the file info, and the document must stay as it
    // was.
    QDomDocument bare = documentFromText(QStringLiteral("<CANopenObjectList/>"));
    TorkDeviceConfigModel bareModel(bare);
    const QString before = bare.toString();
    bareModel.setFileInfo(QStringLiteral("x.xdc"), QDateTime::currentDateTime());
    EXPECT_EQ(bare.toString(), before);
}

TEST(TorkDeviceConfigModel, StoreActualValues)
{
    QDomDocument description = loadTestDocument(QStringLiteral("drive.xdd"));
    TorkDeviceConfigModel config(description);

    QDomDocument edited = documentFromText(QStringLiteral(R"(<CANopenObjectList>
      <CANopenObject index="6040" subIndex="00" objectType="7" dataType="0006" actualValue="1F4h" uniqueIDRef="UID_PARAM_6040"/>
      <CANopenObject index="6081" objectType="7" dataType="0007" actualValue=" 500 " uniqueIDRef="UID_PARAM_6081"/>
      <CANopenObject index="2100" objectType="7" dataType="0006" actualValue="1F4H"/>
      <CANopenObject index="1018" subIndex="01" objectType="7" dataType="0007" actualValue="77"/>
      <CANopenObject index="1018" subIndex="0x02" objectType="7" dataType="0007" actualValue="88"/>
      <CANopenObject index="1008" objectType="7" dataType="0009" actualValue="abch"/>
    </CANopenObjectList>)"));
    TorkObjEditModel source(edited, false);
    // An empty index list does not mean nothing to store: the values of several source rows
    // arrive.
    config.storeActualValues(source, {});

    // No subIndex in the description for 6040: the exact texts do not match.
    EXPECT_EQ(objectValue(description, "6040"), QString());
    // The parameter is reached through uniqueIDRef, so the value arrives here although the object
    // was missed, with 1F4h rewritten as 0x1F4.
    EXPECT_EQ(parameterValue(description, "UID_PARAM_6040"), QStringLiteral("0x1F4"));
    EXPECT_EQ(objectValue(description, "6081"), QStringLiteral("500"));
    EXPECT_EQ(parameterValue(description, "UID_PARAM_6081"), QStringLiteral("500"));
    EXPECT_EQ(objectValue(description, "2100"), QStringLiteral("1F4H"));
    EXPECT_EQ(objectValue(description, "1018", "01"), QStringLiteral("77"));
    // The source says 0x02 and the description 02: equal numbers but different texts, so 88 is not
    // stored.
    EXPECT_EQ(objectValue(description, "1018", "02"), QString());

    QDomDocument strings = documentFromText(QStringLiteral(R"(<CANopenObjectList>
      <CANopenObject index="1008" objectType="7" dataType="0009" actualValue="1"/></CANopenObjectList>)"));
    TorkDeviceConfigModel stringConfig(strings);
    // Row 5 is object 1008, a string. Its final h must not be taken for a hex mark, so abch has to
    // arrive unchanged.
    config.storeActualValues(source, {source.index(5, 0)});
    stringConfig.storeActualValues(source, {source.index(5, 0)});
    EXPECT_EQ(objectValue(strings, "1008"), QStringLiteral("abch"));
}
