#pragma once
// User-level passwords are kept in UserLevelPasswords as salted hashes:
//   pbkdf2-sha256$<iterations>$<salt hex>$<key hex>
// (PBKDF2-HMAC-SHA256 of the trimmed, lower-cased password, lower-case hex;
// never a comma nor "%%", so the comma-separated list and the variable
// expansion leave it alone). An empty field means "no password".
#include <QByteArray>
#include <QString>

constexpr int kUserLevelPasswordIterations = 100000;

// PBKDF2-HMAC-SHA256.
QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int keyLength);

// The stored form of a password; a random 16-byte salt when none is given.
QString hashUserLevelPassword(const QString &password, int iterations = kUserLevelPasswordIterations,
                              const QByteArray &salt = QByteArray());
// True when the field has the stored form above.
bool isUserLevelPasswordHash(const QString &field);
// Checks an entered password against one field: blanks at both ends and
// letter case do not count. A field that is not a hash is compared as plain
// text the same way.
bool userLevelPasswordMatches(const QString &field, const QString &input);
