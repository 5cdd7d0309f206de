#pragma once
// The project tree model: the module catalogue (description, default label
// and icon of every module type), status icons, tool tips and item flags by
// user level, and the built-in elements of the types a project may add
// without a template (the drive types with their panels, "nodeconfig",
// "datalog_plot").
#include "project/model/torkdommodelbase.h"

#include <QIcon>

class TorkDomModel : public TorkDomModelBase
{
    Q_OBJECT
public:
    TorkDomModel(const QDomDocument &document, QObject *project = nullptr);

    int userLevel() const { return m_userLevel; }
    int guiMode() const { return m_guiMode; }
    void setUserLevel(int level);
    void setGuiMode(int mode);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QDomElement defaultModuleElement(const QString &type) override;
    void loadModuleCatalog() override;

    QIcon statusIcon(const QModelIndex &index) const;
    // The status that statusIcon draws for the item: the highest status of
    // all modules for the top-level item, the item's own for the others.
    int shownStatus(const QModelIndex &index) const;

    static QString moduleIconFile(const QString &type);
    static QStringList catalogueTypes();
    // Background, the icon (from the icon folder or as a path of its own)
    // and an optional overlay, all scaled to the background's size.
    static QIcon composeStatusIcon(const QString &background, const QString &icon, const QString &overlay,
                                   bool iconFromIconFolder);

    static QString iconFolder() { return QStringLiteral(":/Icons/Icons/"); }

private:
    enum class Band { None, Green, Yellow, Red };
    static Band bandFor(int status);
    static void buildStatusIcons();

    int m_userLevel = 0;
    int m_guiMode = -1;
};
