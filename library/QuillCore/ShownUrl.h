#pragma once
// The form of an address that may be logged, shown, or made into a file
// name: without its user part, its password and the values of its
// key-holding parameters (the split of QuillCore/SecretText.h), and masked
// as MaskUrlPasswords masks a text for what the split does not read. Files
// that keep an address for later use keep it through TUrlSecretBook
// (QuillCore/UrlSecrets.h), which takes the same secrets to the store.
// Pure text function, any thread.
//
//   log(QStringLiteral("Failed to download: ") + ShownUrl(url));
//   // "http://host:8801/pics/a.jpg?token=&size=2"

#include <QString>

QString ShownUrl(const QString& Url);
