#pragma once
// The drive-script compiler that the positioning drive uses to turn script
// source into a PyMite image before it downloads it (mode "s"). The
// scripting library owns the real compiler (it runs the embedded
// interpreter); this library cannot link it, so the drive reaches it
// through this interface and a process-wide factory that the scripting
// library installs at start-up.
//
// Without an installed factory every drive gets a compiler that reports
// itself unavailable, and a script update ends in the error path.
#include <QString>

#include <functional>
#include <memory>

// What one compilation produced besides its result.
struct DriveScriptCompilation {
    QString imageFile; // the PyMite image written (extension ".pymbin")
    QString libraryText; // the image creator library used
    QString creatorError; // the image creator's failure text
    QString output; // standard output the interpreter printed
    QString errorOutput; // error output the interpreter printed
};

// One compiler serves one update: it is made when the update compiles and
// destroyed right after, which loads and releases the interpreter.
class DriveScriptCompiler
{
public:
    virtual ~DriveScriptCompiler();

    // The interpreter library and all its entry points were found.
    virtual bool isAvailable() const = 0;
    // The interpreter library's file name, for the loader's report.
    virtual QString libraryName() const = 0;
    // Clears `result`, compiles the source file into an image and fills
    // `result`; true when the image was written.
    virtual bool compileDriveScript(const QString &sourceFile, DriveScriptCompilation &result) = 0;
};

// The compiler used until a real one is installed: never available.
class UnavailableDriveScriptCompiler : public DriveScriptCompiler
{
public:
    bool isAvailable() const override { return false; }
    QString libraryName() const override;
    bool compileDriveScript(const QString &sourceFile, DriveScriptCompilation &result) override;
};

using DriveScriptCompilerFactory = std::function<std::unique_ptr<DriveScriptCompiler>()>;

// Installs the factory every drive uses from then on; an empty function
// goes back to the unavailable compiler. Any thread.
void setDriveScriptCompilerFactory(DriveScriptCompilerFactory factory);
// A new compiler from the installed factory (the unavailable one when none
// is installed or the factory gives none). Any thread.
std::unique_ptr<DriveScriptCompiler> createDriveScriptCompiler();
