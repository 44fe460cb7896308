#pragma once
// The client of the AlphaCoders wallpaper catalogue's web API (version
// 3.0): a page of the newest or of random wallpapers as a list of records
// (picture, thumbnail and page addresses, size, type, identifier). Used by
// the catalogue import wizard on a pool thread, one request at a time.
//
// The JSON answer maps onto the records by key, compared without case
// ("success", "wallpapers" and the item keys below); unknown keys are
// ignored, a missing or mistyped value stays empty or 0. The answer is
// outside data: FromJSON never raises and allocates in proportion to it.
//
// The base address and the program's preset key are settings (section
// "AlphaCoders"); the user's own token lives in the secret store.

#include "REST/Handler.h"

#include <QJsonObject>
#include <QString>

#include <memory>
#include <vector>

class TResponseData {
public:
    TResponseData() = default;
    virtual ~TResponseData() = default;
    bool Success() const { return FSuccess; }

protected:
    bool FSuccess = false;
};

class TWallpaperItem {
public:
    int FileSize() const { return FFile_size; }
    const QString& FileType() const { return FFile_type; }
    int Height() const { return FHeight; }
    const QString& Id() const { return FId; }
    const QString& UrlImage() const { return FUrl_image; }
    const QString& UrlPage() const { return FUrl_page; }
    const QString& UrlThumb() const { return FUrl_thumb; }
    int Width() const { return FWidth; }

    // The item of one JSON object.
    static std::unique_ptr<TWallpaperItem> FromJSON(const QJsonObject& Obj);

    int FFile_size = 0;      // "file_size"
    QString FFile_type;      // "file_type"
    int FHeight = 0;         // "height"
    QString FId;             // "id"
    QString FUrl_image;      // "url_image"
    QString FUrl_page;       // "url_page"
    QString FUrl_thumb;      // "url_thumb"
    int FWidth = 0;          // "width"
    bool FFromPublicAnswer = false; // the answer came from a public address: its addresses are judged
};

// The answer of a page request; owns its items.
class TWallpapers : public TResponseData {
public:
    const std::vector<std::unique_ptr<TWallpaperItem>>& Wallpapers() const { return FWallpapers; }

    static std::unique_ptr<TWallpapers> FromJSON(const QJsonObject& Obj);

private:
    std::vector<std::unique_ptr<TWallpaperItem>> FWallpapers;
};

// The settings of the catalogue (section "AlphaCoders" of the program's INI file).
struct RAlphaCodersSettings {
    QString BaseUrl;     // "BaseUrl": the API's root, with the secrets the store keeps for it
    QString PresetKey;   // "PresetKey": the program's own key
    // The defaults; then the INI values when the application core exists.
    // Secrets in "BaseUrl" (a password, "?api_key=..."-style values) move
    // to the secret store, each only once the store holds it; the INI keeps
    // the address without them.
    void Load();
};

// The service's HTTPS root for version 3.0.
extern const char* const kAlphaCodersBaseUrl;
// The program's preset key (32 lower-case hexadecimal digits).
extern const char* const kAlphaCodersPresetKey;
// Name of the user's own token in the secret store.
extern const char* const kAlphaCodersTokenSecret;

// The user's own token when the store keeps it for the origin (scheme,
// host, port) of BaseUrl, empty otherwise: a BaseUrl naming another host
// gets none. A bare token an earlier version kept is taken as given for
// the service's own address (kAlphaCodersBaseUrl) and kept so.
QString LookUpAlphaCodersToken(const QString& BaseUrl);
// Keeps Token for the origin of BaseUrl; false when the store took nothing.
bool StoreAlphaCodersToken(const QString& BaseUrl, const QString& Token);

// Moves the secrets of "BaseUrl" to the store (see RAlphaCodersSettings),
// then a token that an earlier version kept in the wizard's saved state
// ("edtToken" of the section "frmAlphaCodersWiz") to the secret store (for
// the service's own address) and
// removes it from the INI file; the preset key is only removed. False when
// the store kept nothing (a warning is logged, the file keeps it).
bool MoveOldAlphaCodersToken();

class TWallpapersAPI {
public:
    TWallpapersAPI();
    ~TWallpapersAPI();
    TWallpapersAPI(const TWallpapersAPI&) = delete;
    TWallpapersAPI& operator=(const TWallpapersAPI&) = delete;

    QString Token() const { return FToken; }
    // Every later request carries it as "auth".
    void SetToken(const QString& Value);
    TRESTHandler& Handler() { return *FHandler; }

    // A page: "method" = "newest" / "random", then Params. True when a 2xx
    // answer arrived and converted (Items nil for an empty body); the API's
    // own "success" flag is Items->Success(). Transport errors raise.
    bool Newest(std::unique_ptr<TWallpapers>& Items, const TRESTParams& Params);
    bool Random(std::unique_ptr<TWallpapers>& Items, const TRESTParams& Params);

private:
    bool Get(const QString& Method, std::unique_ptr<TWallpapers>& Items, const TRESTParams& Params);

    QString FToken;
    std::unique_ptr<TRESTHandler> FHandler;
};
