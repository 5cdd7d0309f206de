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
// Checks an entered password against one field: the field is trimmed (its
// letter case kept), the input is normalised as for hashing, and the keys
// are compared in constant time. A field that is not a hash never matches:
// plain-text passwords are not accepted.
bool userLevelPasswordMatches(const QString &field, const QString &input);
