/*
 * A client for the wallpaper catalogue's API. It defines the service's constants, converts the
 * JSON answer into TWallpapers and TWallpaperItem records, loads the catalogue's INI settings and
 * moves secrets into the secret store. TWallpapersAPI owns a TRESTHandler limited to three
 * requests per second. SetToken makes the token the "auth" default parameter, and Get puts
 * "method" ahead of the caller's parameters before converting the answer with TResponse::GetValue.
 */
#include "Wall/AlphaCoders/API.h"

#include "QuillCore/AppData.h"
#include "QuillVcl/Common/IniFile.h"
#include "Platform/Secrets.h"
#include "QuillCore/SecretText.h"
#include "QuillCore/UrlSecrets.h"

#include <QJsonArray>
#include <QJsonValue>

#include <climits>
#include <cmath>

const char* const kAlphaCodersBaseUrl = "https://wall.alphacoders.com/api3.0";
const char* const kAlphaCodersPresetKey = "e1979990a4ed7f9cc8225435ebb1427c";
const char* const kAlphaCodersTokenSecret = "VeloraWallpaper/AlphaCoders.Token";
const char* const kAlphaCodersBaseUrlPasswordSecret = "VeloraWallpaper/AlphaCoders.BaseUrlPassword";
const char* const kAlphaCodersBaseUrlQuerySecret = "VeloraWallpaper/AlphaCoders.BaseUrlQuery";

namespace {

// A whole number: a JSON number in range, or a decimal text (the service
// sends its numbers as texts). Anything else is 0.
int IntOf(const QJsonValue& V)
{
    if (V.isDouble()) {
        const double d = V.toDouble();
        // The range check comes before the cast, because converting an out-of-range or non-finite
        // double to int is undefined. A value of 3.7 truncates to 3.
        return std::isfinite(d) && d >= double(INT_MIN) && d <= double(INT_MAX) ? int(d) : 0;
    }
    if (V.isString()) {
        bool ok = false;
        // Surrounding spaces are allowed, so " 1920 " gives 1920, while "12a" or "" gives 0.
        const int n = V.toString().trimmed().toInt(&ok);
        return ok ? n : 0;
    }
    return 0;
}

QString StrOf(const QJsonValue& V)
{
    return V.isString() ? V.toString() : QString();
}

RUrlSecretNames AddressSecretNames()
{
    return {QString::fromLatin1(kAlphaCodersBaseUrlPasswordSecret), QString::fromLatin1(kAlphaCodersBaseUrlQuerySecret)};
}

// Keys typed into the address ("?api_key=...", "user:password@") go to the
// secret store; the INI keeps the address without them. False when Url
// holds none.
bool MoveAddressSecrets(TIniFileApp& Ini, const QString& Url)
{
    // When the address holds no secrets, nothing is stored and nothing is written.
    if (SplitUrlSecrets(Url).IsEmpty())
        return false;
    const RStoredUrl kept = StoreUrlSecrets(Url, AddressSecretNames());
    if (!kept.AllStored())
        AppData->LogWarn(QStringLiteral("AlphaCoders: the keys in the address could not be moved to the secret store"));
    // The INI file is rewritten only when storing actually changed the address.
    if (kept.Url != Url)
        Ini.Write(QStringLiteral("BaseUrl"), kept.Url);
    return true;
}

} // namespace

std::unique_ptr<TWallpaperItem> TWallpaperItem::FromJSON(const QJsonObject& Obj)
{
    auto item = std::make_unique<TWallpaperItem>();
    for (auto it = Obj.begin(); it != Obj.end(); ++it) {
        // Keys are lowered so that "Width" and "width" both match. If a key appears twice, the one
        // iterated later overwrites the earlier value.
        const QString key = it.key().toLower();
        const QJsonValue v = it.value();
        if (key == QLatin1String("file_size")) item->FFile_size = IntOf(v);
        else if (key == QLatin1String("file_type")) item->FFile_type = StrOf(v);
        else if (key == QLatin1String("height")) item->FHeight = IntOf(v);
        else if (key == QLatin1String("id")) item->FId = StrOf(v);
        else if (key == QLatin1String("url_image")) item->FUrl_image = StrOf(v);
        else if (key == QLatin1String("url_page")) item->FUrl_page = StrOf(v);
        else if (key == QLatin1String("url_thumb")) item->FUrl_thumb = StrOf(v);
        else if (key == QLatin1String("width")) item->FWidth = IntOf(v);
    }
    return item;
}

std::unique_ptr<TWallpapers> TWallpapers::FromJSON(const QJsonObject& Obj)
{
    auto res = std::make_unique<TWallpapers>();
    for (auto it = Obj.begin(); it != Obj.end(); ++it) {
        const QString key = it.key().toLower();
        const QJsonValue v = it.value();
        if (key == QLatin1String("success")) {
            // A "success" that is not a JSON bool counts as false.
            res->FSuccess = v.isBool() && v.toBool();
        } else if (key == QLatin1String("wallpapers")) {
            // A later "wallpapers" key replaces the list; a value that is not an array leaves it
            // empty.
            res->FWallpapers.clear();
            if (!v.isArray())
                continue;
            const QJsonArray a = v.toArray();
            res->FWallpapers.reserve(size_t(a.size()));
            for (const QJsonValue e : a)
                res->FWallpapers.push_back(e.isObject() ? TWallpaperItem::FromJSON(e.toObject())
                                                        : std::make_unique<TWallpaperItem>());
        }
    }
    return res;
}

void RAlphaCodersSettings::Load()
{
    // The defaults are set first, so the early return without AppData leaves them in place.
    BaseUrl = QString::fromLatin1(kAlphaCodersBaseUrl);
    PresetKey = QString::fromLatin1(kAlphaCodersPresetKey);
    if (!AppData)
        return;
    TIniFileApp ini(QStringLiteral("AlphaCoders"));
    BaseUrl = ini.Read(QStringLiteral("BaseUrl"), BaseUrl).trimmed();
    PresetKey = ini.Read(QStringLiteral("PresetKey"), PresetKey).trimmed();
    // A blank INI value falls back to the built-in address.
    if (BaseUrl.isEmpty())
        BaseUrl = QString::fromLatin1(kAlphaCodersBaseUrl);
    // When secrets were just moved, BaseUrl keeps them as typed for this run. Otherwise the stored
    // secrets for the address are added back by lookup.
    if (!MoveAddressSecrets(ini, BaseUrl))
        BaseUrl = LookUpUrlSecrets(BaseUrl, AddressSecretNames());
}

QString LookUpAlphaCodersToken(const QString& BaseUrl)
{
    return LookUpSecretForOrigin(QString::fromLatin1(kAlphaCodersTokenSecret), BaseUrl,
                                 QString::fromLatin1(kAlphaCodersBaseUrl));
}

bool StoreAlphaCodersToken(const QString& BaseUrl, const QString& Token)
{
    return StoreSecretForOrigin(QString::fromLatin1(kAlphaCodersTokenSecret), BaseUrl, Token);
}

bool MoveOldAlphaCodersToken()
{
    if (!AppData)
        return true;
    {
        TIniFileApp address(QStringLiteral("AlphaCoders"));
        // The address secrets are moved on every call, even when no old token exists.
        MoveAddressSecrets(address, address.Read(QStringLiteral("BaseUrl"), QString()).trimmed());
    }
    TIniFileApp ini(QStringLiteral("frmAlphaCodersWiz"));
    const QString old = ini.Read(QStringLiteral("edtToken"), QString()).trimmed();
    // An absent key ends the work here with true, and nothing is deleted.
    if (!ini.ValueExists(QStringLiteral("edtToken")))
        return true;
    RAlphaCodersSettings settings;
    settings.Load();
    // An empty token or the preset key is only deleted. If the store refuses a real token, the key
    // stays in the file and the method returns false.
    if (!old.isEmpty() && old != settings.PresetKey
        && !StoreAlphaCodersToken(QString::fromLatin1(kAlphaCodersBaseUrl), old)) {
        AppData->LogWarn(QStringLiteral("AlphaCoders: the old token could not be moved to the secret store"));
        return false;
    }
    ini.DeleteKey(ini.Section(), QStringLiteral("edtToken"));
    return true;
}

TWallpapersAPI::TWallpapersAPI() : FHandler(std::make_unique<TRESTHandler>())
{
    FHandler->RequestLimitPerSecond = 3;
    FHandler->Client().BaseURL = QString::fromLatin1(kAlphaCodersBaseUrl);
}

TWallpapersAPI::~TWallpapersAPI() = default;

void TWallpapersAPI::SetToken(const QString& Value)
{
    FToken = Value;
    // An empty Value is still sent, as "auth=" with an empty value, on every request.
    FHandler->Client().SetDefaultParameter(QStringLiteral("auth"), Value);
}

bool TWallpapersAPI::Get(const QString& Method, std::unique_ptr<TWallpapers>& Items, const TRESTParams& Params)
{
    // "method" comes first. A caller parameter named "method" is sent as well, because request
    // parameters are not deduplicated.
    TRESTParams all{{QStringLiteral("method"), Method}};
    all += Params;
    // An empty resource makes the address the base URL plus the query. Transport errors and
    // cancels propagate as exceptions.
    const TResponse r = FHandler->Execute(QString(), all);
    if (!r.GetValue(Items))
        return false;
    // Items is null after an empty body, so the flag is copied only when records exist.
    if (Items)
        for (const auto& item : Items->Wallpapers())
            item->FFromPublicAnswer = r.FromPublicAddress;
    return true;
}

bool TWallpapersAPI::Newest(std::unique_ptr<TWallpapers>& Items, const TRESTParams& Params)
{
    return Get(QStringLiteral("newest"), Items, Params);
}

bool TWallpapersAPI::Random(std::unique_ptr<TWallpapers>& Items, const TRESTParams& Params)
{
    return Get(QStringLiteral("random"), Items, Params);
}
