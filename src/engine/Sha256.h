#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace ripwell {

// SHA-256 fed block by block. Throws Error when the system's crypto library can't provide it.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void update(const char *data, qint64 length);
    QByteArray finalize();

    // The digest of bytes already in memory, in one call.
    static QByteArray hash(const QByteArray &data);

private:
    EVP_MD_CTX *m_context;
};

// Computes a SHA-256 on a helper thread, one block at a time, so that reading, writing or
// encoding the next block overlaps with hashing this one. A block handed to update() must stay
// untouched until wait(), the next update() or finish().
class BlockHasher {
public:
    BlockHasher();
    ~BlockHasher();
    BlockHasher(const BlockHasher &) = delete;
    BlockHasher &operator=(const BlockHasher &) = delete;

    // Drops whatever was hashed so far (a file given up half-way).
    void reset();
    void update(const char *data, qint64 length);
    // Returns once the block last handed over is hashed and may be overwritten.
    void wait();
    // The digest of every block since the previous finish(); the next block starts a new one.
    QByteArray finish();

    // Waits, when it goes, until the hasher holds no block. A scope that hands its buffers to the
    // hasher keeps one, so that however it is left (an error, a stop) the buffers it then frees
    // or refills are no longer read.
    class Settled {
    public:
        explicit Settled(BlockHasher &hasher) : m_hasher(hasher) { }
        ~Settled() { m_hasher.wait(); }
        Settled(const Settled &) = delete;
        Settled &operator=(const Settled &) = delete;

    private:
        BlockHasher &m_hasher;
    };

private:
    void waitIdle(std::unique_lock<std::mutex> &lock);
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    const char *m_block = nullptr;
    qint64 m_length = 0;
    bool m_quit = false;
    std::optional<Sha256> m_digest;
    std::thread m_worker;
};

} // namespace ripwell
