#pragma once
// What the main window does with a drop: files and folders enter the
// playlist in the order they came, a playlist file is loaded, a link to a
// picture is appended, a picture dragged from a browser or downloaded from
// a dropped link (or announced by a dropped photo page, PhotoPage.h) is
// saved into "Dragged images/" of the application-data folder under a name
// of its own (and removed again when the playlist refuses it), and a
// dropped web page opens the add-URLs dialog on its image
// links (TfrmVelora::DropCmbTargetDrop, MainDrop.cpp).
//
// The rules below need no window. Main thread (the download of a dropped
// link runs on the thread pool and hands its answer back queued).

#include <QByteArray>
#include <QImage>
#include <QString>
#include "PhotoPage.h"

// The host part of a dragged picture's name: the link's domain, or the
// whole host when it is an IP address.
QString DraggedDomain(const QString& Url);
// The last path segment of a link (UrlNamePath: without its query or the
// segments' parameters), percent escapes decoded.
QString DraggedLinkName(const QString& Url);
// The picture of a drop's raw image bytes, decoded as every picture file
// is through a part file of Folder that is locked from its creation to its
// removal (a start's clean-up of the folder leaves it). A worker thread.
QImage DecodeDropped(const QByteArray& Bytes, const QString& Folder);
// The application-data folder's "Dragged images/".
QString DraggedImagesFolder();
// Folder + Domain + "-" + Name + Ext as one file name: no folder separator,
// no control character, not hidden, at most NAME_MAX bytes, and inside
// Folder; empty when no such name can be made.
QString DraggedImagePath(const QString& Folder, const QString& Domain, const QString& Name, const QString& Ext);
