/*
 * Checks row filtering on top of the device description model: which objects and sub-objects stay
 * visible for an expression, and how a selection in the filtered view maps back to source rows.
 * The proxy searches only the columns it is given, so these and the expression together decide the
 * result.
 */
#include "models/torkdataobjectfilterproxy.h"
#include "models/torkdevicedescmodel.h"

#include "modelsfixture.h"

#include <QAbstractItemModelTester>
#include <QItemSelection>
#include <gtest/gtest.h>

namespace {

// The proxy is declared after the model it refers to, so it is destroyed first.
struct FilterRig {
    QDomDocument doc = loadTestDocument(QStringLiteral("drive.xdd"));
    TorkDeviceDescModel model{doc, false};
    TorkDataObjectFilterProxy proxy;
    FilterRig()
    {
        proxy.setSourceModel(&model);
        proxy.setSearchColumns({3, 4});
    }
    QStringList visibleNames(const QModelIndex &parent = QModelIndex()) const
    {
        QStringList names;
        for (int r = 0; r < proxy.rowCount(parent); ++r)
            names << proxy.index(r, 3, parent).data().toString();
        return names;
    }
};

} // namespace

TEST(TorkDataObjectFilterProxy, SubObjectMatchKeepsItsObject)
{
    FilterRig rig;
    // Watches the proxy during the filter changes below and aborts on an inconsistent model signal
    // or index.
    QAbstractItemModelTester tester(&rig.proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    rig.proxy.setFilterRegExp(QRegExp(QStringLiteral("vendor"), Qt::CaseInsensitive));
    ASSERT_EQ(rig.visibleNames(), QStringList{QStringLiteral("Identity object")});
    EXPECT_EQ(rig.visibleNames(rig.proxy.index(0, 0)), QStringList{QStringLiteral("Vendor-ID")});

    rig.proxy.setFilterRegExp(QRegExp(QStringLiteral("identity"), Qt::CaseInsensitive));
    ASSERT_EQ(rig.visibleNames(), QStringList{QStringLiteral("Identity object")});
    // A match on the object itself keeps all three sub-objects, whereas the sub-object match above
    // kept only the one that matched.
    EXPECT_EQ(rig.proxy.rowCount(rig.proxy.index(0, 0)), 3);

    // The data object identifier column is searched too.
    rig.proxy.setFilterRegExp(QRegExp(QStringLiteral("6041h")));
    EXPECT_EQ(rig.visibleNames(), QStringList{QStringLiteral("Statusword")});

    rig.proxy.setFilterCaseSensitivity(Qt::CaseSensitive);
    rig.proxy.setFilterRegExp(QRegExp(QStringLiteral("vendor"), Qt::CaseSensitive));
    EXPECT_TRUE(rig.visibleNames().isEmpty());
}

TEST(TorkDataObjectFilterProxy, EmptyExpressionAndNoColumns)
{
    FilterRig rig;
    rig.proxy.setFilterRegExp(QRegExp());
    EXPECT_EQ(rig.proxy.rowCount(), 7);
    EXPECT_EQ(rig.proxy.rowCount(rig.proxy.index(1, 0)), 3);

    // With no columns to search, nothing can match, not even the empty expression or ".*".
    rig.proxy.setSearchColumns({});
    EXPECT_EQ(rig.proxy.rowCount(), 0);
    rig.proxy.setFilterRegExp(QRegExp(QStringLiteral(".*")));
    EXPECT_EQ(rig.proxy.rowCount(), 0);

    rig.proxy.setSearchColumns({3});
    rig.proxy.setFilterRegExp(QRegExp(QStringLiteral("word")));
    ASSERT_EQ(rig.visibleNames(), QStringList({QStringLiteral("Controlword"), QStringLiteral("Statusword")}));
    // Selects columns 0 to 3 of the second visible row, which gives four source indexes. Proxy row
    // 1 is row 4 in the source.
    QItemSelection selection(rig.proxy.index(1, 0), rig.proxy.index(1, 3));
    const QModelIndexList source = rig.proxy.sourceIndexes(selection);
    ASSERT_EQ(source.size(), 4);
    EXPECT_EQ(source.at(0).model(), &rig.model);
    EXPECT_EQ(source.at(0).row(), 4);
}
