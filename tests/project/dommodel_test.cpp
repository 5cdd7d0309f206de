/*
 * Runs the tree model on a sample project held as a DOM document and checks its rows, edits,
 * labels, icons, drops and path ids. The fixture loads a new document for each test and builds the
 * model on it. QDom handles share their nodes, so a change to an element is seen through the
 * document and the model alike. Rows are added and removed through the model, whose signals keep
 * views and indexes in step, while single attributes are set straight on the elements and read
 * back through data().
 */
#include "project/model/domitem.h"
#include "project/model/modelindexpath.h"
#include "project/model/torkdommodel.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// ASSERT cannot be used in a function that returns a value, so a failed load is reported and the
// test goes on with an empty document.
QDomDocument loadSample()
{
    QFile f(QStringLiteral(TORKWIN_PROJECT_TEST_DATA "/sample.torkpro"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QDomDocument doc;
    EXPECT_TRUE(doc.setContent(&f));
    return doc;
}

QDomElement moduleElement(QDomDocument &doc, const QString &type, const QString &label = QString())
{
    QDomElement e = doc.createElement(QStringLiteral("module"));
    e.setAttribute(QStringLiteral("type"), type);
    // A null label leaves the attribute out, so that the default label applies. An empty but
    // non-null label would be written as an empty attribute.
    if (!label.isNull())
        e.setAttribute(QStringLiteral("label"), label);
    return e;
}

// The order of the members matters: doc has to be filled before model is built from it.
struct ModelFixture : ::testing::Test {
    QDomDocument doc = loadSample();
    TorkDomModel model{doc};
    QModelIndex home() const { return model.index(0, 0); }
    // Rows count the modules directly below the project item; column 0 is the module and column 1
    // its status.
    QModelIndex child(int row, int column = 0) const { return model.index(row, column, home()); }
};

} // namespace

TEST_F(ModelFixture, RowsCountModulesOnlyAndLabelsFallBackToCatalogue)
{
    // The tester listens to the model's signals and aborts the program at the first breach of the
    // item model rules.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(model.hasRoot());
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.rowCount(home()), 4);
    const QModelIndex drive = child(1);
    EXPECT_EQ(model.rowCount(drive), 2); // three "slave" elements are no rows
    // Children hang below column 0, so the status cell of a drive that has two of them reports
    // none.
    EXPECT_EQ(model.rowCount(child(1, 1)), 0);
    EXPECT_EQ(child(2).data().toString(), QStringLiteral("CAN Ethernet"));
    EXPECT_EQ(child(2).data(TorkRoles::Description).toString(), QStringLiteral("CAN via TCP/UDP network interface"));
    EXPECT_FALSE(child(3).data().isValid()); // neither label nor type
    EXPECT_EQ(child(0).data(TorkRoles::Type).toString(), QStringLiteral("canusb"));
    // The two runtime roles differ before anything is set: the status reads as 0, the info is
    // invalid.
    EXPECT_EQ(child(0).data(TorkRoles::RuntimeStatus).toInt(), 0);
    EXPECT_FALSE(child(0).data(TorkRoles::RuntimeInfo).isValid());
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Module"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Status"));
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
    // Going down to a child and back up has to give the same index, not merely one with the same
    // row.
    EXPECT_EQ(model.parent(model.index(0, 0, drive)), drive);
}

TEST_F(ModelFixture, EditsKeepTheModelConsistent)
{
    // With the tester attached, a missing or wrongly placed insert or remove signal stops the
    // test, even where the row counts come out right.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Append to the project item and below a drive.
    ASSERT_TRUE(model.appendModuleElement(moduleElement(doc, QStringLiteral("canmonitor")), home()));
    EXPECT_EQ(model.rowCount(home()), 5);
    ASSERT_TRUE(
        model.appendModuleElement(moduleElement(doc, QStringLiteral("nodeconfig"), QStringLiteral("N")), child(1)));
    EXPECT_EQ(model.rowCount(child(1)), 3);

    // Removing row 1 of the drive's three children renumbers the former row 2.
    const QModelIndex drive = child(1);
    ASSERT_TRUE(model.removeRows(1, 1, drive));
    EXPECT_EQ(model.rowCount(drive), 2);
    EXPECT_EQ(model.index(1, 0, drive).data().toString(), QStringLiteral("N"));

    // A range beyond the children is refused before anything is announced.
    QSignalSpy aboutToRemove(&model, &QAbstractItemModel::rowsAboutToBeRemoved);
    // The drive has two children here, so rows 1 to 5 reach past the end. An empty range and a
    // negative start are refused in the same way.
    EXPECT_FALSE(model.removeRows(1, 5, drive));
    EXPECT_FALSE(model.removeRows(0, 0, drive));
    EXPECT_FALSE(model.removeRows(-1, 1, drive));
    EXPECT_EQ(aboutToRemove.count(), 0);

    // Rename rewrites slave links naming the old label.
    QString actual;
    // The last argument receives the label really given, which may differ from the one asked for.
    ASSERT_TRUE(model.renameModuleElement(child(0), QStringLiteral("CAN A"), &actual));
    EXPECT_EQ(actual, QStringLiteral("CAN A"));
    // The drive refers to its CAN module by label, so a rename that left the slave element alone
    // would break the link.
    const QDomElement firstSlave = model.domElement(drive).firstChildElement(QStringLiteral("slave"));
    EXPECT_EQ(firstSlave.attribute(QStringLiteral("label")), QStringLiteral("CAN A"));
    // Renaming to its own label gives the next free variant.
    ASSERT_TRUE(model.renameModuleElement(child(0), QStringLiteral("CAN A"), &actual));
    EXPECT_EQ(actual, QStringLiteral("CAN A 1"));
    // Without a valid index there is no module to rename, and the call reports failure.
    EXPECT_FALSE(model.renameModuleElement(QModelIndex(), QStringLiteral("x")));

    // Remove by type below the project item.
    EXPECT_TRUE(model.removeModuleElements(QString(), QStringLiteral("canmonitor"), QModelIndex()));
    EXPECT_EQ(model.rowCount(home()), 4);
    EXPECT_FALSE(model.removeModuleElements(QStringLiteral("nothing"), QStringLiteral("nothing"), QModelIndex()));
}

TEST(DomItem, InsertAtOrBeyondCountAppends)
{
    QDomDocument doc;
    // The x element between the modules is no row, so the two modules are rows 0 and 1.
    doc.setContent(QStringLiteral("<r><module label='a'/><x/><module label='b'/></r>"));
    TorkProjectDomItem root(doc.documentElement(), 0);
    EXPECT_EQ(root.childCount(), 2);
    QDomElement c = doc.createElement(QStringLiteral("module"));
    c.setAttribute(QStringLiteral("label"), QStringLiteral("c"));
    // Row 7 lies beyond the two children, so c is appended as row 2.
    ASSERT_TRUE(root.insertChild(7, c));
    EXPECT_EQ(root.child(2)->node().toElement().attribute(QStringLiteral("label")), QStringLiteral("c"));
    QDomElement z = doc.createElement(QStringLiteral("module"));
    z.setAttribute(QStringLiteral("label"), QStringLiteral("z"));
    // The new element goes in front both in the item list and in the document, which gives the
    // order z, a, b, c.
    ASSERT_TRUE(root.insertChild(0, z));
    EXPECT_EQ(doc.documentElement().firstChildElement().attribute(QStringLiteral("label")), QStringLiteral("z"));
    // Module a has moved from row 0 to 1, so the stored row numbers must be updated on insertion.
    EXPECT_EQ(root.child(1)->row(), 1);
    EXPECT_EQ(root.child(3)->node().toElement().attribute(QStringLiteral("label")), QStringLiteral("c"));
    EXPECT_FALSE(root.removeChild(9));
    // A second item built on the same element finds four children, which shows that the insertions
    // reached the document itself.
    DomItem *base = new TorkProjectDomItem(doc.documentElement(), 0);
    EXPECT_EQ(base->childCount(), 4);
    delete base; // through the base pointer
}

// A label is changed only if it is in use. One ending in digits keeps their width: Drive01 becomes
// Drive02. The count starts at 1, not at the label's own number, so Axis007 with Axis001 taken
// gives Axis002. Without digits, a blank and a number are added, and a blank already at the end is
// not doubled. Letter case counts, so drive01 is free beside Drive01.
TEST_F(ModelFixture, UniqueLabelTable)
{
    // Labels in use below the project item: CAN Interface, Drive01, CAN Ethernet, "".
    struct Case {
        const char *label;
        QStringList inUse;
        const char *expected;
    } cases[] = {
        {"Fresh", {}, "Fresh"},
        {"Drive01", {}, "Drive02"},
        {"Node01", {"Node01", "Node02"}, "Node03"},
        {"CAN Interface", {}, "CAN Interface 1"},
        {"CAN Interface", {"CAN Interface 1"}, "CAN Interface 2"},
        {"Trail ", {"Trail "}, "Trail 1"},
        {"Axis007", {"Axis007", "Axis001"}, "Axis002"},
        {"drive01", {}, "drive01"},
    };
    // The labels in inUse count as taken in addition to those below the project item.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(model.uniqueLabel(QString::fromLatin1(c.label), c.inUse, home()), QString::fromLatin1(c.expected));
    }
    // X and X 1 to X 1000 are all taken, so the numbered search runs out. The label given then has
    // two blanks after the X, which keeps it apart from the numbered form; just its beginning is
    // checked.
    QStringList all;
    all << QStringLiteral("X");
    for (int n = 1; n <= 1000; ++n)
        all << QStringLiteral("X %1").arg(n);
    EXPECT_TRUE(model.uniqueLabel(QStringLiteral("X"), all, QModelIndex()).startsWith(QStringLiteral("X  2")));
}

TEST_F(ModelFixture, AssignUniqueLabelsToInsertedTree)
{
    // None of the three elements has a label, and the drive is not part of the document yet.
    // Labels are written straight into the elements, so they can be settled before the tree is
    // inserted.
    QDomElement drive = moduleElement(doc, QStringLiteral("drive_canopen"));
    drive.appendChild(moduleElement(doc, QStringLiteral("drive_canopen_setup")));
    drive.appendChild(moduleElement(doc, QStringLiteral("drive_canopen_setup")));
    model.assignUniqueLabels(drive, home());
    // The default label Drive01 is taken in the sample, hence the next number.
    EXPECT_EQ(drive.attribute(QStringLiteral("label")), QStringLiteral("Drive02"));
    const QDomElement s1 = drive.firstChildElement(QStringLiteral("module"));
    const QDomElement s2 = s1.nextSiblingElement(QStringLiteral("module"));
    EXPECT_EQ(s1.attribute(QStringLiteral("label")), QStringLiteral("Setup"));
    // The first setup element has just received "Setup", so labels given earlier in the same run
    // count as taken.
    EXPECT_EQ(s2.attribute(QStringLiteral("label")), QStringLiteral("Setup 1"));
}

TEST_F(ModelFixture, FlagsAndTooltipsFollowUserLevel)
{
    const QModelIndex drive = child(1);
    // The model starts at user level 0 and the drive asks for level 1, so it can be neither used
    // nor selected.
    EXPECT_FALSE(model.flags(drive) & Qt::ItemIsEnabled);
    EXPECT_FALSE(model.flags(drive) & Qt::ItemIsSelectable);
    EXPECT_EQ(drive.data(Qt::ToolTipRole).toString(),
              QStringLiteral("CANopen drive Vqx - Change user level to access this function!"));
    QSignalSpy refresh(&model, &TorkDomModelBase::refreshRequired);
    model.setUserLevel(1);
    // Setting the same level again changes nothing and must not cause a second refresh.
    model.setUserLevel(1);
    EXPECT_EQ(refresh.count(), 1);
    EXPECT_TRUE(model.flags(drive) & Qt::ItemIsEnabled);
    EXPECT_EQ(drive.data(Qt::StatusTipRole).toString(), QStringLiteral("CANopen drive Vqx"));
    // The status column stays disabled at each of these levels but still accepts drops.
    for (int level : {0, 1, 5}) {
        model.setUserLevel(level);
        EXPECT_FALSE(model.flags(child(0, 1)) & Qt::ItemIsEnabled);
        EXPECT_TRUE(model.flags(child(0, 1)) & Qt::ItemIsDropEnabled);
    }
    EXPECT_EQ(drive.data(TorkRoles::UserLevel).toString(), QStringLiteral("1"));
    EXPECT_EQ(child(0).data(TorkRoles::UserLevel).toInt(), 0);
    EXPECT_FALSE(child(0).data(TorkRoles::PanelVisible).isValid());
    model.setUserLevel(0);
    // Without a description, the sentence stands alone.
    const QModelIndex objects = model.index(1, 0, drive);
    model.domElement(objects).setAttribute(QStringLiteral("description"), QString());
    model.domElement(objects).removeAttribute(QStringLiteral("description"));
    // The type is changed to one the catalogue does not know, as a description could otherwise
    // come from there.
    model.domElement(objects).setAttribute(QStringLiteral("type"), QStringLiteral("unknown_kind"));
    EXPECT_EQ(objects.data(Qt::WhatsThisRole).toString(), QStringLiteral("Change user level to access this function!"));
}

// A changed status concerns two places: the module itself and the project item, whose icon follows
// the highest status below it.
TEST_F(ModelFixture, RuntimeStatusSignalsTheChangedItemAndProjectBand)
{
    const QModelIndex setup = model.index(0, 0, child(1));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setRuntimeStatus(setup, 1500);
    // The repeated value must be silent; otherwise there would be four signals instead of two.
    model.setRuntimeStatus(setup, 1500);
    ASSERT_EQ(changed.count(), 2); // the item, then the project item's band
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), setup);
    EXPECT_EQ(changed.at(1).at(0).toModelIndex(), home());
    EXPECT_EQ(model.projectRuntimeStatus(), 1500);
    // With -5 in place of 1500 the highest status left is the 0 of the other modules, so the
    // project status falls back too.
    model.setRuntimeStatus(setup, -5);
    EXPECT_EQ(model.projectRuntimeStatus(), 0);
    // The info text appears in the status column, as its text and as its tooltip.
    model.setRuntimeInfo(child(0), QStringLiteral("Running"));
    EXPECT_EQ(child(0, 1).data().toString(), QStringLiteral("Running"));
    EXPECT_EQ(child(0, 1).data(Qt::ToolTipRole).toString(), QStringLiteral("Running"));
}

namespace {
// Reads one pixel of an icon or pixmap, with x and y on a 16 by 16 grid. They are scaled to the
// real size, so x = 1 reads column 2 of an image 32 pixels wide. A missing image gives 0.
QRgb pixelOf(const QVariant &decoration, int x, int y)
{
    QImage img;
    if (decoration.canConvert<QIcon>() && decoration.type() == QVariant::Icon)
        img = decoration.value<QIcon>().pixmap(16, 16).toImage();
    else
        img = decoration.value<QPixmap>().toImage();
    return img.isNull() ? 0 : img.pixel(x * img.width() / 16, y * img.height() / 16);
}
} // namespace

TEST_F(ModelFixture, StatusIconBandsOnPixels)
{
    const QModelIndex can = child(0);
    // The status picks a colour: grey for zero and below, green for 1 and 999, yellow for 1500,
    // red for 2000.
    struct Case {
        int status;
        QRgb corner;
    } cases[] = {
        {0, qRgb(128, 128, 128)}, {-3, qRgb(128, 128, 128)}, {1, qRgb(0, 255, 0)},
        {999, qRgb(0, 255, 0)},   {1500, qRgb(255, 255, 0)}, {2000, qRgb(255, 0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        model.setRuntimeStatus(can, c.status);
        const QVariant deco = can.data(Qt::DecorationRole);
        // The mask drops the alpha byte, so that colours alone are compared.
        EXPECT_EQ(pixelOf(deco, 1, 1) & 0xFFFFFF, c.corner & 0xFFFFFF);
        EXPECT_EQ(pixelOf(deco, 8, 8) & 0xFFFFFF, qRgb(0, 0, 255) & 0xFFFFFF); // the type icon
        // The project item follows the highest status of all modules.
        const QVariant top = home().data(Qt::DecorationRole);
        EXPECT_EQ(top.type(), QVariant::Pixmap);
        EXPECT_EQ(pixelOf(top, 1, 1) & 0xFFFFFF, c.corner & 0xFFFFFF);
    }
}

TEST_F(ModelFixture, OwnIconAttribute)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("own.png"));
    QImage own(16, 16, QImage::Format_ARGB32);
    // The image is transparent except for one pixel near the middle, so the corner can show the
    // status colour behind it.
    own.fill(Qt::transparent);
    own.setPixel(8, 8, qRgb(255, 0, 255));
    ASSERT_TRUE(own.save(path));
    model.domElement(child(0)).setAttribute(QStringLiteral("icon"), path);
    model.setRuntimeStatus(child(0), 2500);
    // A status of 2500 is in the red band, and the own icon is drawn over that colour.
    EXPECT_EQ(pixelOf(child(0).data(Qt::DecorationRole), 1, 1) & 0xFFFFFF, qRgb(255, 0, 0) & 0xFFFFFF);
    // If the named file cannot be loaded there is no decoration at all; the icon of the module
    // type does not step in.
    model.domElement(child(0)).setAttribute(QStringLiteral("icon"), dir.filePath(QStringLiteral("missing.png")));
    EXPECT_FALSE(child(0).data(Qt::DecorationRole).isValid());
    // A second model shares the precomposed icons.
    TorkDomModel second(doc);
    // Equal cache keys mean the same pixmap data, so the second model has not drawn its own copy.
    EXPECT_EQ(model.statusIcon(child(2)).cacheKey(),
              second.statusIcon(second.index(2, 0, second.index(0, 0))).cacheKey());
}

TEST_F(ModelFixture, DropsBetweenItemsOnly)
{
    QMimeData mime;
    mime.setText(QStringLiteral("601h,8,00"));
    QSignalSpy dropped(&model, &TorkDomModelBase::textDropped);
    // Qt passes row and column -1 for a drop directly on an item. That is refused, as is a drop
    // outside the project item.
    EXPECT_FALSE(model.dropMimeData(&mime, Qt::CopyAction, -1, -1, home()));
    EXPECT_FALSE(model.dropMimeData(&mime, Qt::CopyAction, 0, 0, QModelIndex()));
    EXPECT_TRUE(model.dropMimeData(&mime, Qt::CopyAction, 0, 0, home()));
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped.at(0).at(1).toString(), QStringLiteral("601h,8,00"));
    // The model hands the text on through its signal and inserts no row itself.
    EXPECT_EQ(model.rowCount(home()), 4);
}

TEST_F(ModelFixture, TemplatesAndDefaults)
{
    EXPECT_EQ(model.moduleTemplate(QStringLiteral("nodeconfig")).attribute(QStringLiteral("label")),
              QStringLiteral("Node01"));
    EXPECT_EQ(model.moduleTemplate(QStringLiteral("datalog_plot")).attribute(QStringLiteral("description")),
              QStringLiteral("Scope Panel"));
    // A type without a built-in template gives a null element, which callers have to expect.
    EXPECT_TRUE(model.moduleTemplate(QStringLiteral("canusb")).isNull());
    // The types the network manager's Build adds by default come with their
    // panels.
    const struct {
        const char *type;
        const char *children;
    } drives[] = {
        {"drive_canopen", "drive_canopen_setup:Setup,drive_canopen_objects:Objects,drive_canopen_firmware:Firmware"},
        {"drive_hmz", "drive_canopen_setup:Setup,drive_canopen_objects:Objects,drive_canopen_firmware:Firmware"},
        {"drive_qdlT9", "drive_qdlT9_setup:T9 Setup,drive_canopen_firmware:Firmware"},
        {"nodeconfig", ""},
    };
    // The children are compared as one string of type:label pairs in document order, so a missing,
    // extra or reordered panel fails. The empty string for nodeconfig means that it has no
    // children.
    for (const auto &d : drives) {
        SCOPED_TRACE(d.type);
        const QDomElement e = model.moduleTemplate(QLatin1String(d.type));
        ASSERT_FALSE(e.isNull());
        EXPECT_EQ(e.attribute(QStringLiteral("type")), QLatin1String(d.type));
        EXPECT_FALSE(e.attribute(QStringLiteral("label")).isEmpty());
        QStringList children;
        for (QDomElement c = e.firstChildElement(QStringLiteral("module")); !c.isNull();
             c = c.nextSiblingElement(QStringLiteral("module")))
            children << c.attribute(QStringLiteral("type")) + QLatin1Char(':') + c.attribute(QStringLiteral("label"));
        EXPECT_EQ(children.join(QLatin1Char(',')), QLatin1String(d.children));
    }
    // A templates element in the project replaces the built-in set as a whole. canusb is now
    // found, whereas nodeconfig, which had a built-in template above, is not.
    QDomElement templates = doc.createElement(QStringLiteral("templates"));
    templates.appendChild(moduleElement(doc, QStringLiteral("canusb"), QStringLiteral("From template")));
    doc.documentElement().appendChild(templates);
    EXPECT_EQ(model.moduleTemplate(QStringLiteral("canusb")).attribute(QStringLiteral("label")),
              QStringLiteral("From template"));
    EXPECT_TRUE(model.moduleTemplate(QStringLiteral("nodeconfig")).isNull());
}

TEST_F(ModelFixture, ModuleDepthSetAndCleared)
{
    // The depth is counted from the project item: 0 for itself, 1 for its modules and 2 for the
    // panels below a drive.
    model.updateModuleDepth(false);
    EXPECT_EQ(model.domElement(home()).attribute(QStringLiteral("moduleDepth")), QStringLiteral("0"));
    EXPECT_EQ(model.domElement(model.index(1, 0, child(1))).attribute(QStringLiteral("moduleDepth")),
              QStringLiteral("2"));
    // This reads the attribute itself, so a label that data() merely takes from the catalogue
    // would not be enough.
    EXPECT_EQ(model.domElement(child(2)).attribute(QStringLiteral("label")), QStringLiteral("CAN Ethernet"));
    // Passing true removes the attributes again.
    model.updateModuleDepth(true);
    EXPECT_FALSE(model.domElement(child(1)).hasAttribute(QStringLiteral("moduleDepth")));
}

TEST_F(ModelFixture, PathIdsRoundTripAndMalformedIds)
{
    // The lambda calls itself, which needs a named std::function captured by reference. It visits
    // both columns but goes down through column 0, since the status cells have no children.
    std::function<void(const QModelIndex &, int)> walk = [&](const QModelIndex &parent, int depth) {
        for (int r = 0; r < model.rowCount(parent); ++r)
            for (int c = 0; c < 2; ++c) {
                const QModelIndex i = model.index(r, c, parent);
                EXPECT_EQ(modelIndexFromPathId(&model, modelIndexPathId(i)), i) << modelIndexPathId(i).toStdString();
                if (c == 0 && depth < 2)
                    walk(i, depth + 1);
            }
    };
    walk(QModelIndex(), 0);
    // The id lists row and column pairs from the top: 0-0 is the project item, 1-0 the drive, and
    // 1-0 again the drive's second child.
    EXPECT_EQ(modelIndexPathId(model.index(1, 0, child(1))), QStringLiteral("MIDX-0-0-1-0-1-0"));
    EXPECT_EQ(modelIndexFromPathId(&model, QStringLiteral("MIDX-0-0-1-0")), child(1));
    // The single number left over after the first pair is ignored, which gives the project item.
    EXPECT_EQ(modelIndexFromPathId(&model, QStringLiteral("MIDX-0-0-1")), home());
    // Refused are a wrong or lower-case prefix, ids without a full pair, parts that are not plain
    // numbers, a row that does not exist, and ids with more than six numbers.
    const char *invalid[] = {"midx-0-0-1-0",       "MIDX-0",   "MIDX-",     "MIDX-0-0-1-0-0-0-0-0", "MIDX-0-x-1-0",
                             "MIDX-0-0-1-0-1-0-1", "MIDX-9-0", "XMIDX-0-0", "MIDX-0-0-1-0-1a-0"};
    for (const char *id : invalid)
        EXPECT_FALSE(modelIndexFromPathId(&model, QString::fromLatin1(id)).isValid()) << id;
}

TEST(TorkDomModelBase, NoRootWithoutProjectElement)
{
    QDomDocument doc;
    // The module inside Other has the type "project", but the document element decides. The model
    // then stays empty and gives out no built-in templates either.
    doc.setContent(QStringLiteral("<Other><module type='project'/></Other>"));
    TorkDomModel model(doc);
    EXPECT_FALSE(model.hasRoot());
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.index(0, 0).isValid());
    EXPECT_TRUE(model.moduleTemplate(QStringLiteral("nodeconfig")).isNull());
}
