#pragma once
// TorkProjectBase: the file side of the open project. It knows the project
// file (the XML being edited), the archive of a compressed project and the
// private working folder such an archive was unpacked into; it loads and
// saves plain and compressed projects, keeps a few project-wide values in
// the document and edits module elements through the project model.
//
// Every file the user keeps is written to a temporary file beside it and
// renamed into place, so a failed save leaves the old file as it was.
// GUI thread only: the archiver waits block the caller.
#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QModelIndex>
#include <QObject>
#include <QPointer>
#include <QString>

#include "app/debuglog/torkdebuglog.h"
#include "project/model/torkdommodelbase.h"

class TorkProjectBase : public QObject
{
    Q_OBJECT
public:
    TorkProjectBase(QObject *parent, const QString &plainSuffix, const QString &compressedSuffix,
                    const QString &templateSuffix);
    ~TorkProjectBase() override;

    virtual TorkDomModelBase *model() const;
    // Closes the open project first; a failure leaves the project closed and
    // puts a message into error (an empty path fails without one).
    virtual bool load(const QString &path, QString &error);
    virtual bool loadDom(const QDomDocument &document) = 0;
    // Writes the project to path (plain or compressed by its suffix). With
    // saveCopy the project keeps its paths and its modified state.
    virtual bool save(const QString &path, QString &error, bool saveCopy = false);
    virtual void close(bool keepWorkingFolder) = 0;
    virtual void resetWorkingDirectory() = 0;
    virtual bool collectPendingWork(QString &reasons) = 0;
    virtual void startModules() = 0;
    virtual void migrateProjectText(QString &text);

    QString filePath() const { return m_filePath; }
    QString compressedFilePath() const { return m_compressedFilePath; }
    bool isCompressed() const { return !m_compressedFilePath.isEmpty(); }
    bool isTemplate() const;
    QString plainSuffix() const { return m_plainSuffix; }
    QString compressedSuffix() const { return m_compressedSuffix; }
    QString templateSuffix() const { return m_templateSuffix; }
    // The private folder this project unpacked its archive into (the
    // "torkproj_temp_" folder above the project file's folder); empty for a
    // plain project.
    QString workingFolder() const { return m_workingFolder; }

    void setPaths(const QString &projectFilePath, const QString &compressedFilePath);
    void clearPaths();

    // Unpacks an archive. With an empty target a fresh private working
    // folder is made (and removed again when unpacking fails). Returns the
    // absolute path of the project file, or an empty text.
    QString extractCompressedProject(const QString &archive, const QString &targetFolder);
    // Packs the folder of projectFile into archive. The project file inside
    // the archive is named after the archive. Files of a folder the program
    // did not create are copied, never renamed or deleted; a folder of ours
    // has its project file renamed to the archive's name unless
    // copyInsteadOfRename. newProjectFile is the file the project works from
    // afterwards.
    bool compressProject(const QString &projectFile, const QString &archive, bool copyInsteadOfRename,
                         QString &newProjectFile, QString &error);
    // Removes the working folder above the project file's folder, but only a
    // folder this program created.
    bool removeTemporaryWorkingFolder(const QString &projectFilePath);

    bool canClose(QString &reasons);

    QString projectInfo(const QString &key) const;
    void setProjectInfo(const QString &key, const QString &value);
    QByteArray guiState() const;
    void setGuiState(const QByteArray &state);

    // True when addModule can make a module of the type without an element
    // of its own: the project has a template of it or a built-in element.
    bool canAddModule(const QString &type) const;
    bool addModule(const QString &type, const QString &label, const QString &description, const QModelIndex &parent,
                   const QString &extraXml, const QDomElement &element, QString *actualLabel = nullptr);
    bool removeModule(const QString &label, const QString &type, const QModelIndex &index);
    bool renameModule(const QModelIndex &index, const QString &newLabel, QString *actualLabel = nullptr);

    // Set by changes the user made to the project, cleared by a successful
    // load or save (not by a save copy).
    bool isModified() const { return m_modified; }

    TorkDebugLog *messageLog() const { return m_messageLog.data(); }

    // True when the last save stopped because the user cancelled a
    // question; nothing was written then.
    bool lastSaveCancelled() const { return m_saveCancelled; }

    // Saving a compressed project as a plain one into a folder that holds
    // differing files of the same names: what to do with them.
    enum class OverwriteAnswer { Replace, Keep, Cancel };

public slots:
    void setModified(bool modified = true);

signals:
    void projectModelRefreshRequired();
    void projectModelDataChanged();
    void projectPathChanged(QString projectFilePath, QString compressedFilePath);
    void prepareToClose();
    void modifiedChanged(bool modified);

protected:
    // Asks once, through the prompt service, naming the files.
    virtual OverwriteAnswer askOverwrite(const QString &targetFolder, const QStringList &files);
    void setModel(TorkDomModelBase *model) { m_model = model; }
    // Forgets the working folder without removing it (it was kept).
    void setWorkingFolder(const QString &folder) { m_workingFolder = folder; }
    // Removes the working folder this project made, when there is one.
    bool removeOwnWorkingFolder();
    bool hasSuffix(const QString &path, const QString &suffix) const;
    bool isCompressedName(const QString &path) const;

private:
    bool saveDocument(const QString &path, const QByteArray &xml, bool saveCopy, QString &error);
    bool saveCompressed(const QString &path, const QByteArray &xml, bool saveCopy, QString &error);
    bool savePlainFromWorkingFolder(const QString &path, const QByteArray &xml, bool saveCopy, QString &error);
    // Builds the archive from a staged copy of folder W; the project XML
    // inside is written from xml under the archive's name.
    // A userFolder (not one of ours) leaves out other projects' files and
    // generated runtimes.
    bool packFolder(const QString &folder, const QString &projectFileName, const QByteArray &xml,
                    const QString &archive, bool keepStage, bool userFolder, QString &stagedProjectFile,
                    QString &error);

    QPointer<TorkDomModelBase> m_model;
    QString m_filePath;
    QString m_compressedFilePath;
    QString m_workingFolder;
    bool m_modified = false;
    bool m_saveCancelled = false;
    QString m_extractProblem;
    QPointer<TorkDebugLog> m_messageLog;
    QString m_plainSuffix;
    QString m_compressedSuffix;
    QString m_templateSuffix;
};
