// The object editor end to end: a project loaded by TorkwinProject with a
// CAN interface on the loopback adapter server and a node module whose
// object editor sub-item the project binds to it; a simulated drive on the
// server's bus holds the objects of the prefixed description file. The
// panel loads that file, reads, writes, verifies and stores through the
// real chain (node, gateway, CAN interface, network driver, server).
#include "drivepanelfixture.h"

#include "panels/drive/torkcontentobjedit.h"
#include "support/testenv.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTreeView>

namespace {

// The objects of tests/models/data/prefixed.xdd, as the drive holds them.
void fillPrefixedDrive(SimCanOpenDevice &drive)
{
    drive.setUnsigned(0x1000, 0, 0x00020192, 4, false);
    drive.setUnsigned(0x1010, 0, 1, 1, false);
    drive.setUnsigned(0x1010, 1, 1, 4);
    drive.setUnsigned(0x2300, 0, 0x42300000, 4, false); // 44.0 as real32
    drive.setObject(0x2301, 0, QByteArray("Prefixed drive"), false);
    drive.setUnsigned(0x2302, 0, 3, 1);
    drive.setUnsigned(0x2303, 0, 0, 1);
    drive.setUnsigned(0x2304, 0, 2, 1, false);
    drive.setUnsigned(0x2305, 0, 4, 1);
    drive.setUnsigned(0x2306, 0, 0xFFF6, 2);
    drive.setUnsigned(0x2400, 0, 1, 1, false);
    drive.setUnsigned(0x2400, 1, 2000, 2);
    drive.setUnsigned(0x6040, 0, 0x0006, 2);
    drive.setUnsigned(0x6041, 0, 0x0237, 2, false);
    drive.setUnsigned(0x6060, 0, 1, 1);
    drive.setUnsigned(0x6064, 0, 123456, 4, false);
    drive.setUnsigned(0x6081, 0, 2000, 4);
}

QByteArray littleEndian(quint32 value, int size)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
    return bytes;
}

} // namespace

TEST(ObjEditOnTheBus, ReadWriteVerifyAndStoreOnASimulatedDrive)
{
    DriveBusRig rig;
    fillPrefixedDrive(*rig.device);
    ASSERT_TRUE(rig.load());

    auto *panel = qobject_cast<TorkContentObjEdit *>(rig.createPanel(QStringLiteral("drive_canopen_objects")));
    ASSERT_TRUE(panel);
    auto *nodeId = panel->findChild<QComboBox *>(QStringLiteral("comboBoxId"));
    ASSERT_TRUE(waitUntil([&] { return nodeId->currentText() == QLatin1String("5"); }, 20000));
    auto action = [&](const char *name) { return panel->findChild<QAction *>(QLatin1String(name)); };
    TorkObjEditModel *editor = nullptr;
    auto row = [&](const char *index) {
        return editor->findObject(QString(), QLatin1String(index) + QLatin1Char('h'), QStringLiteral("0"));
    };
    auto cell = [&](const char *index, int column) {
        const QModelIndex r = row(index);
        return editor->data(r.sibling(r.row(), column)).toString();
    };
    auto statusCode = [&](const char *index) { return editor->data(row(index), StatusCodeRole).toInt(); };
    auto waitIdle = [&] {
        return waitUntil(
            [&] {
                return !action("actionRead")->isChecked() && !action("actionWrite")->isChecked()
                    && !action("actionVerify")->isChecked();
            },
            30000);
    };

    // The prefixed description as the dictionary; its path goes to the module.
    rig.prompt.answerFileName(modelsDataFile(QStringLiteral("prefixed.xdd")));
    action("actionOpen")->trigger();
    ASSERT_EQ(panel->dictionaryModel()->rowCount(), 15);
    TorkModule *node = rig.moduleOf(rig.nodeIndex());
    ASSERT_TRUE(node);
    ASSERT_TRUE(waitUntil(
        [&] { return node->property(QStringLiteral("ConfigFilePath")).endsWith(QLatin1String("prefixed.xdd")); },
        20000));

    // Three objects whose type and access sit in the parameter list.
    panel->resize(1400, 800);
    showActive(panel);
    auto *tree = panel->findChild<QTreeView *>(QStringLiteral("treeViewDeviceCfg"));
    tree->setFocus();
    for (const char *index : {"6040", "6041", "6081"}) {
        const QModelIndex r = panel->dictionaryModel()->findObject(QString(), QLatin1String(index) + QLatin1Char('h'),
                                                                   QStringLiteral("0"));
        tree->selectionModel()->select(panel->dictionaryProxy()->mapFromSource(r),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    action("actionAdd")->trigger();
    editor = panel->editorModel();
    ASSERT_EQ(editor->rowCount(), 3);
    EXPECT_EQ(cell("6041", TorkDeviceDescModel::ColDataType), QStringLiteral("unsigned16"));
    EXPECT_EQ(cell("6041", TorkDeviceDescModel::ColAccess), QStringLiteral("ro"));

    // Read: the drive's values with status ok.
    action("actionRead")->trigger();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(cell("6040", TorkDeviceDescModel::ColValue), QStringLiteral("6"));
    EXPECT_EQ(cell("6041", TorkDeviceDescModel::ColValue), QStringLiteral("567"));
    EXPECT_EQ(cell("6081", TorkDeviceDescModel::ColValue), QStringLiteral("2000"));
    for (const char *index : {"6040", "6041", "6081"}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(statusCode(index), ObjectStatusOk);
        EXPECT_TRUE(cell(index, TorkObjEditModel::ColStatus).endsWith(QLatin1String(" read ok")))
            << cell(index, TorkObjEditModel::ColStatus).toStdString();
    }
    auto *state = panel->findChild<QLineEdit *>(QStringLiteral("lineEditState"));
    EXPECT_TRUE(waitUntil([&] { return state->text() == QLatin1String("Reading objects OK"); }, 10000))
        << state->text().toStdString();

    // The picture of the panel after the Read, once the columns are sized.
    ASSERT_TRUE(waitUntil([&] { return !panel->resizeTimer()->isActive(); }, 5000));
    const QString shots = qEnvironmentVariable("TORKWIN_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        EXPECT_TRUE(panel->grab().save(shots + QStringLiteral("/objedit-panel-after-read.png")));
    }

    // Write, then Verify.
    editor->setData(row("6040").sibling(row("6040").row(), TorkDeviceDescModel::ColValue), QStringLiteral("15"));
    editor->setData(row("6081").sibling(row("6081").row(), TorkDeviceDescModel::ColValue), QStringLiteral("3000"));
    action("actionWrite")->trigger(); // all rows are still selected: no question
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(rig.prompt.mismatches().isEmpty());
    EXPECT_EQ(rig.device->object(0x6040, 0), littleEndian(15, 2));
    EXPECT_EQ(rig.device->object(0x6081, 0), littleEndian(3000, 4));
    EXPECT_TRUE(cell("6040", TorkObjEditModel::ColStatus).endsWith(QLatin1String(" write ok")));
    EXPECT_TRUE(cell("6041", TorkObjEditModel::ColStatus).endsWith(QLatin1String(" is read-only")));

    action("actionVerify")->trigger();
    ASSERT_TRUE(waitIdle());
    for (const char *index : {"6040", "6041", "6081"}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(statusCode(index), ObjectStatusOk);
    }
    // The drive changes a value behind the editor's back: the mismatch
    // shows the drive's value.
    rig.device->setUnsigned(0x6081, 0, 2100, 4);
    action("actionVerify")->trigger();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(statusCode("6081"), ObjectStatusError);
    EXPECT_TRUE(cell("6081", TorkObjEditModel::ColStatus).endsWith(QLatin1String("node value = 2100")))
        << cell("6081", TorkObjEditModel::ColStatus).toStdString();
    EXPECT_EQ(statusCode("6040"), ObjectStatusOk);
    EXPECT_TRUE(waitUntil([&] { return state->text() == QLatin1String("Verifying objects Error"); }, 10000))
        << state->text().toStdString();
    // A difference in a row before the last still ends the verify in an
    // error: the module answers line by line, the panel tells the end.
    rig.device->setUnsigned(0x6081, 0, 3000, 4);
    rig.device->setUnsigned(0x6040, 0, 7, 2);
    action("actionVerify")->trigger();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(statusCode("6040"), ObjectStatusError);
    EXPECT_EQ(statusCode("6081"), ObjectStatusOk);
    EXPECT_TRUE(waitUntil([&] { return state->text() == QLatin1String("Verifying objects Error"); }, 10000))
        << state->text().toStdString();

    // Store: the drive receives 1010h.1 = 0x65766173 ("save").
    rig.prompt.answerButton(QMessageBox::Ok);
    action("actionStore")->trigger();
    EXPECT_TRUE(waitUntil([&] { return rig.device->object(0x1010, 1) == littleEndian(0x65766173, 4); }, 30000));
    EXPECT_TRUE(waitUntil([&] { return state->text() == QLatin1String("Store permanently OK"); }, 10000))
        << state->text().toStdString();
    EXPECT_TRUE(rig.prompt.mismatches().isEmpty());
    rig.close();
}
