#pragma once
// The process's working folder and the default projects folder.
#include <QString>

// Documents/<AppTitle>/Projects, created as needed; the path is returned
// even when a folder could not be created.
QString defaultProjectsFolder();
// Makes the folder of the given file current (the default projects folder
// for an empty path) and records it as the variable AppWorkingDir.
void setWorkingDirectory(const QString &filePath);
