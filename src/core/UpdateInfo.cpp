/*
 * Takes the version and release page out of the update text and tests whether a location is a web
 * link. The text is checked as a whole before any line is looked at, so bad encoding yields no
 * partial result. Parsing does not test the location it finds; that is a separate call to
 * is_web_location.
 */
#include "UpdateInfo.hpp"

#include "core/Errors.hpp"

#include <QStringDecoder>
#include <QUrl>

namespace {

constexpr std::string_view VERSION_KEY = "VERSION =";
constexpr std::string_view RELEASE_URL_KEY = "RELEASE_URL =";

bool isCut(char c) {
    return c == ' ' || c == '\t' || c == '"' || c == '\'' || c == '\r' || c == '\n';
}

} // namespace

std::string release_line_value(std::string_view rest) {
    while (!rest.empty() && isCut(rest.front())) {
        rest.remove_prefix(1);
    }
    while (!rest.empty() && isCut(rest.back())) {
        rest.remove_suffix(1);
    }
    return std::string(rest);
}

ReleaseInfo parse_release_info(std::string_view text) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    if (decoder.hasError()) {
        throw ValueError("the answer is not UTF-8 text");
    }
    ReleaseInfo info;
    // A mark left at the front would keep the first line from matching its key.
    const QByteArray utf8 = decoded.toUtf8(); // without a byte order mark
    for (const QByteArray& raw : utf8.split('\n')) {
        const std::string_view line(raw.constData(), static_cast<size_t>(raw.size()));
        if (line.starts_with(VERSION_KEY)) {
            // A line ending in = "1.2.3" and a carriage return comes down to 1.2.3 here.
            info.latest = Version(release_line_value(line.substr(VERSION_KEY.size())));
        } else if (line.starts_with(RELEASE_URL_KEY)) {
            info.releaseUrl = release_line_value(line.substr(RELEASE_URL_KEY.size()));
        }
    }
    return info;
}

bool is_web_location(std::string_view url) {
    const QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::StrictMode);
    // A location without a scheme counts as relative.
    if (!parsed.isValid() || parsed.isRelative() || parsed.host().isEmpty()) {
        return false;
    }
    const QString scheme = parsed.scheme().toLower();
    return scheme == "http" || scheme == "https";
}
