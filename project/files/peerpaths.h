#pragma once
// Paths that a remote peer names (images to download, recordings, logs,
// options files): they must stay inside the open project's folder. A path
// is refused when it is absolute (or starts with "~"), when one of its
// parts is "..", or when a link on the way leads out of the folder or
// nowhere. A relative path that passes is resolved against the folder, as
// the program resolves relative names against its working folder (the
// project's folder). Pure checks on the file system; nothing is created.
#include <QString>

// The reason the path is refused, ready to follow "refused: ", or an empty
// text when it may be used. folder is the project's folder.
QString peerPathProblem(const QString &path, const QString &folder);
