#pragma once

#include <QString>

class SecretBackend;

namespace ai_settings_keys {
// Settings group and keys of the chat service.
constexpr const char* kGroup = "AI/DeepSeek";
constexpr const char* kApiKey = "apiKey"; // an older plain-text key; only ever read and removed
constexpr const char* kModel = "model";
constexpr const char* kDefaultModel = "deepseek-chat";
// The entry of the key in the secret service.
constexpr const char* kSecretEntry = "AI/DeepSeek/apiKey";
// What the key field shows before anything is typed.
constexpr const char* kKeyPlaceholder = "sk-...";
// The chat endpoint; nothing in the program writes it.
constexpr const char* kBaseUrl = "baseUrl";
constexpr const char* kDefaultBaseUrl = "https://api.deepseek.com/chat/completions";
// The image service is a separate host with its own key: a key goes only to
// its own service.
constexpr const char* kImageGroup = "AI/Image";
constexpr const char* kImageEndpoint = "endpoint";
constexpr const char* kImageModel = "model";
constexpr const char* kDefaultImageModel = "gpt-image-1";
constexpr const char* kImageSize = "size";
constexpr int kDefaultImageSize = 512;
constexpr const char* kImageResponseFormat = "sendResponseFormat";
constexpr const char* kImageSecretEntry = "AI/Image/apiKey";
} // namespace ai_settings_keys

// The access key and model of the AI chat service. The AI client reads them
// here (its apiKey()/setApiKey()/model()/setModel() delegate to these).
//
// The key follows the program's rules for secrets: it lives in the desktop's
// secret service; where none runs it lives in memory for this session only.
// A key stored in plain text by an older version is moved into the secret
// service on first use and deleted only after the service has stored it.
// The key is never logged or written in the clear.
//
// apiKey() and setApiKey() are synchronous: a cache in front of the store.
// GUI thread for setApiKey; apiKey may be called from any thread once loaded.
class AiServiceSettings
{
public:
    enum class SaveResult {
        Stored,     // the secret service holds the key (or it was cleared)
        MemoryOnly, // no secret service: kept for this session only
        Failed,     // the secret service failed; kept for this session only
    };

    // Where the user enters the keys, as the menus name it in the language
    // in force ("Settings › Application Settings › AI Settings").
    static QString settingsPlace();

    static QString apiKey();
    // Trims the key; an empty key clears it (from the service and any plain
    // value). error receives why a store failed.
    static SaveResult setApiKey(const QString& key, QString* error = nullptr);
    // Whether a secret service was found the last time it was asked (keys
    // are remembered across sessions).
    static bool secretServiceAvailable();

    // "deepseek-chat" when empty or missing.
    static QString model();
    // Stores the trimmed name ("deepseek-chat" for an empty one); false with
    // the reason when the settings could not be written.
    static bool setModel(const QString& model, QString* error = nullptr);

    // The chat endpoint, trimmed; the default when empty or missing.
    static QString baseUrl();

    // The image service: endpoint (no default: without one nothing is
    // sent), model, key (secret service, as the chat key), picture edge and
    // whether "response_format" is sent.
    static QString imageEndpoint();
    static bool setImageEndpoint(const QString& url, QString* error = nullptr);
    static QString imageModel();
    static bool setImageModel(const QString& model, QString* error = nullptr);
    static QString imageApiKey();
    static SaveResult setImageApiKey(const QString& key, QString* error = nullptr);
    static int imageSize();
    static bool sendImageResponseFormat();

    // Tests: another backend (null = the desktop's), and a fresh cache.
    static void setSecretBackend(SecretBackend* backend);
    static void resetForTesting();
};
