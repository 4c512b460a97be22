#include "platform/MediaPlayerBackend.h"

#include "platform/LocalPaths.h"
#include "platform/WorkerThreads.h"

#include <QFile>
#include <QFutureWatcher>
#include <QPromise>
#include <QAudioOutput>
#include <QIODevice>
#include <QAudioDevice>
#include <QMediaDevices>

#include <algorithm>
#include <cmath>
#include <thread>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace ripwell {

namespace {

// Starts GStreamer, which the system's media player runs on, and loads the plugins that a player
// and its output are made of. The first start in a session with no plugin registry yet scans
// every plugin of the system and waits for that; Qt's media backend starts the framework again
// on the main thread when it is first needed, which is quick once it was done here. Reached by
// name: the framework is a part of the media backend, not of this program, and may be missing.
void startMediaFramework()
{
    void *library = ::dlopen("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_GLOBAL);
    if (!library)
        return;
    using InitCheck = int (*)(int *, char ***, void **);
    using MakeElement = void *(*)(const char *, const char *);
    using ObjectCall = void *(*)(void *);
    const auto initCheck = reinterpret_cast<InitCheck>(::dlsym(library, "gst_init_check"));
    const auto makeElement = reinterpret_cast<MakeElement>(::dlsym(library, "gst_element_factory_make"));
    const auto refSink = reinterpret_cast<ObjectCall>(::dlsym(library, "gst_object_ref_sink"));
    const auto unref = reinterpret_cast<ObjectCall>(::dlsym(library, "gst_object_unref"));
    if (!initCheck || !initCheck(nullptr, nullptr, nullptr) || !makeElement || !refSink || !unref)
        return;
    for (const char *factory : {"playbin", "uridecodebin", "decodebin", "audioconvert", "audioresample", "volume",
                                "autoaudiosink", "pulsesink"}) {
        if (void *element = makeElement(factory, nullptr)) {
            refSink(element);
            unref(element);
        }
    }
}

} // namespace

struct MediaPlayerBackend::Item {
    quint64 generation = 0;
    // Declared first so that it goes last: the player may read it up to its end.
    std::unique_ptr<QIODevice> device;
    std::unique_ptr<QAudioOutput> output;
    std::unique_ptr<QMediaPlayer> player;
    // The item failed and was reported; each new attempt to play it reports it again.
    bool failed = false;
    QString failure;
};

MediaPlayerBackend::MediaPlayerBackend(QObject *parent) : AudioBackend(parent)
{
}

MediaPlayerBackend::~MediaPlayerBackend()
{
    clear();
}

std::unique_ptr<MediaPlayerBackend::Item> MediaPlayerBackend::makeItem() const
{
    auto item = std::make_unique<Item>();
    item->output = std::make_unique<QAudioOutput>();
    item->player = std::make_unique<QMediaPlayer>();
    item->player->setAudioOutput(item->output.get());
    return item;
}

void MediaPlayerBackend::prepare()
{
    if (m_isPreparing || m_spare || m_item)
        return;
    m_isPreparing = true;
    // A thread of its own: the scan of the plugins may take seconds and is no work of a pool.
    auto started = std::make_shared<QPromise<void>>();
    const QFuture<void> done = started->future();
    started->start();
    // Counted, so that the program's end waits for the framework to be up before it goes.
    WorkerThreads::startDetached([started] {
        startMediaFramework();
        started->finish();
    });
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        makeSpareLater();
    });
    watcher->setFuture(done);
}

void MediaPlayerBackend::makeSpareLater()
{
    if (m_spareQueued || m_spare)
        return;
    m_spareQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_spareQueued = false;
            if (!m_spare)
                m_spare = makeItem();
        },
        Qt::QueuedConnection);
}

MediaPlayerBackend::Item &MediaPlayerBackend::startItem()
{
    clear();
    std::unique_ptr<Item> item = m_spare ? std::move(m_spare) : makeItem();
    item->generation = nextGeneration();
    item->output->setVolume(m_volume);
    // The next item's player is made once this action is over, not inside the next one.
    makeSpareLater();
    Item *raw = item.get();
    connect(raw->player.get(), &QMediaPlayer::mediaStatusChanged, this,
            [this, raw](QMediaPlayer::MediaStatus status) { mediaStatusChanged(*raw, status); });
    connect(raw->player.get(), &QMediaPlayer::errorOccurred, this,
            [this, raw](QMediaPlayer::Error error, const QString &text) {
                if (error != QMediaPlayer::NoError)
                    reportFailure(*raw, text);
            });
    m_item = std::move(item);
    return *raw;
}

quint64 MediaPlayerBackend::load(const QUrl &url)
{
    // The media framework opens a file URL by its decoded text, which has no form for a name that
    // is not UTF-8: such a file is opened here, by its own bytes, and played from the open file.
    if (const QString path = localPath(url); hasCarriedBytes(path)) {
        auto file = std::make_unique<QFile>();
        const int fd = ::open(encodedPath(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0 && !file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            ::close(fd);
        return loadDevice(std::move(file), url);
    }
    Item &item = startItem();
    item.player->setSource(url);
    return item.generation;
}

quint64 MediaPlayerBackend::loadDevice(std::unique_ptr<QIODevice> device, const QUrl &url)
{
    Item &item = startItem();
    if (!device->isOpen() && !device->open(QIODevice::ReadOnly)) {
        const QString message = device->errorString();
        reportFailure(item, message.isEmpty() ? QStringLiteral("The track cannot be read.") : message);
        return item.generation;
    }
    item.device = std::move(device);
    item.player->setSourceDevice(item.device.get(), url);
    return item.generation;
}

void MediaPlayerBackend::clear()
{
    if (!m_item)
        return;
    nextGeneration();
    std::unique_ptr<Item> item = std::move(m_item);
    item->player->disconnect(this);
    item->player->stop();
    item->player->setSource(QUrl());
}

void MediaPlayerBackend::play()
{
    if (!m_item)
        return;
    if (m_item->failed) {
        postFailure(*m_item);
        return;
    }
    m_item->player->play();
}

void MediaPlayerBackend::pause()
{
    if (m_item && !m_item->failed)
        m_item->player->pause();
}

void MediaPlayerBackend::seek(double seconds)
{
    if (m_item && !m_item->failed && std::isfinite(seconds))
        m_item->player->setPosition(std::llround(std::max(seconds, 0.0) * 1000.0));
}

void MediaPlayerBackend::setVolume(float volume)
{
    m_volume = volume;
    if (m_item)
        m_item->output->setVolume(volume);
}

std::optional<double> MediaPlayerBackend::position() const
{
    if (!m_item || m_item->failed)
        return std::nullopt;
    switch (m_item->player->mediaStatus()) {
    case QMediaPlayer::NoMedia:
    case QMediaPlayer::InvalidMedia:
    case QMediaPlayer::EndOfMedia:
        return std::nullopt;
    default:
        return double(m_item->player->position()) / 1000.0;
    }
}

std::optional<double> MediaPlayerBackend::duration() const
{
    if (!m_item || m_item->failed || m_item->player->duration() <= 0)
        return std::nullopt;
    return double(m_item->player->duration()) / 1000.0;
}

bool MediaPlayerBackend::hasOutput() const
{
    return !QMediaDevices::defaultAudioOutput().isNull();
}

void MediaPlayerBackend::mediaStatusChanged(Item &item, QMediaPlayer::MediaStatus status)
{
    if (status == QMediaPlayer::EndOfMedia && !item.failed) {
        const quint64 generation = item.generation;
        QMetaObject::invokeMethod(
            this, [this, generation] { emit itemFinished(generation); }, Qt::QueuedConnection);
    } else if (status == QMediaPlayer::InvalidMedia) {
        reportFailure(item, item.player->errorString());
    }
}

void MediaPlayerBackend::reportFailure(Item &item, const QString &message)
{
    // QMediaPlayer tells one failure both as an error and as a status; it is reported once.
    if (item.failed)
        return;
    item.failed = true;
    item.failure = message;
    postFailure(item);
}

void MediaPlayerBackend::postFailure(const Item &item)
{
    const quint64 generation = item.generation;
    const QString message = item.failure;
    QMetaObject::invokeMethod(
        this, [this, generation, message] { emit itemFailed(generation, message); }, Qt::QueuedConnection);
}

} // namespace ripwell
