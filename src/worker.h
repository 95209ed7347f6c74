// The worker of one alias on one connection: a thread with a message queue
// that runs requests through the dispatcher one at a time and sends each
// reply as one binary WebSocket message on its connection. It also holds what
// the services keep per alias (print object, transfer and listing slots,
// current folder, browser name, code page).
//
// Lifetime: workers are shared. The connection's worker map and the worker's
// own thread (until it ends) hold it; the worker holds its connection until
// Stop() withdraws it or its thread ends, so it never sends on a deleted one.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "print/cobol-print.h"
#include "protocol/dir-listing.h"
#include "protocol/file-transfer.h"

namespace http {
class Connection;
struct Message;
}

// An X11 window id; 0 when there is none.
using WindowId = uint32_t;

class Worker : public std::enable_shared_from_this<Worker> {
 public:
  static constexpr size_t kTransferSlots = 20;
  static constexpr size_t kListingSlots = 20;

  // The thread is not started here. `connection` must be held by a
  // shared_ptr (as every accepted connection is).
  Worker(http::Connection* connection, uint16_t alias, WindowId parent);
  virtual ~Worker();

  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Starts the thread, which keeps the worker alive until it ends.
  bool Start();
  // Started and not yet ended.
  bool IsRunning() const;
  // Blocks until the thread has ended (at once when it never started).
  void WaitForEnd();

  // Queues one request payload (alias included in protocol 1), taking its
  // bytes (payload is left empty). Call it under the connection's workers
  // lock, right after looking the alias up. False, payload untouched, when
  // the worker is ending and takes nothing more: it has already left the
  // map, and the next lookup makes a new worker.
  bool Post(std::vector<uint8_t>& payload);

  // Withdraws the worker from its connection and tells it to end: the
  // request it runs finishes without its reply, queued requests are dropped.
  // After Stop() returns the worker never uses the connection again. Take no
  // transport lock around it.
  virtual void Stop();

  // The connection replies leave on; none after Stop().
  std::shared_ptr<http::Connection> GetConnection() const;
  // Sends one message on the connection unless the worker was withdrawn
  // (then false): for messages besides replies, such as download progress.
  bool SendMessage(const http::Message& message);
  // Stop() has run: a long request (a tree walk, a download) may give up,
  // since its reply will not be sent.
  bool IsWithdrawn() const;
  // Runs `action` on the worker thread right after the reply of the request
  // being served has been sent; dropped when no reply goes out. For work that
  // must not happen before the client has its answer.
  void AfterReply(std::function<void()> action) { _afterReply = std::move(action); }
  // Frees the bytes of the request being served, for a handler that has read
  // all it needs from them and goes on to large work (a picture is then not
  // held twice): its reader must not be used afterwards.
  void ReleaseRequest() { std::vector<uint8_t>().swap(_request); }
  uint16_t GetAlias() const { return _alias; }
  WindowId GetParent() const { return _parent; }

  // Per-alias state of the services, used on the worker thread only.
  CobolPrint& GetPrint() { return _print; }
  std::array<std::unique_ptr<FileTransfer>, kTransferSlots>& Uploads() { return _uploads; }
  std::unique_ptr<FileTransfer>& Download() { return _download; }
  std::array<DirListingPtr, kListingSlots>& Listings() { return _listings; }
  std::string& CurrentDir() { return _currentDir; }
  std::string& Browser() { return _browser; }
  int32_t GetCodePage() const { return _codePage; }
  void SetCodePage(int32_t codePage) { _codePage = codePage; }

 private:
  void Entry();
  // Runs one request and sends its reply. False when the connection was
  // withdrawn.
  bool Serve(const std::vector<uint8_t>& request);
  // Next message, waiting while there is none and more may come; false when
  // withdrawn, or closed with nothing left.
  bool Take(std::vector<uint8_t>& message);
  // Leaves the connection's map (when its entry is still this worker) and
  // takes no more posts, in one step under the workers lock. With handOver,
  // requests still queued go to a new worker of the alias that takes this
  // one's place in the map.
  void Withdraw(const std::shared_ptr<http::Connection>& connection, bool handOver);

  // Guards _connection: held while the worker uses its connection and by
  // Stop() while it withdraws it.
  mutable std::mutex _connectionLock;
  std::shared_ptr<http::Connection> _connection;
  const uint16_t _alias;

  mutable std::mutex _queueLock;
  std::condition_variable _queueSignal;
  std::deque<std::vector<uint8_t>> _queue;
  std::vector<uint8_t> _request;  // the one being served, on the worker thread
  bool _closed = false;     // takes no more posts
  bool _withdrawn = false;  // Stop() ran: drop the queue
  // Bumped under _queueLock by every change a waiting Take() looks for, so
  // that it can watch for one without the lock.
  std::atomic<uint32_t> _events{0};

  const WindowId _parent;
  CobolPrint _print;
  std::array<std::unique_ptr<FileTransfer>, kTransferSlots> _uploads;
  std::unique_ptr<FileTransfer> _download;
  std::array<DirListingPtr, kListingSlots> _listings;
  std::string _currentDir;
  std::function<void()> _afterReply;
  std::string _browser;
  int32_t _codePage = 0;

  mutable std::mutex _runLock;
  std::condition_variable _runSignal;
  bool _started = false;
  bool _ended = false;
};
