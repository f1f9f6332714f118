/*
 * Makes a certificate authority and a server certificate in memory, writes the authority to a PEM
 * file in a temporary folder, and answers HTTPS requests from a background thread. One GET handler
 * serves every path: it logs the request and copies the route to use while holding the mutex, then
 * answers from its copy with the mutex released. serve and serve_in_turn change the routes under
 * the same mutex, so a test may call them while requests run. The destructor sets stopping_ before
 * it stops the server, because handlers sending an endless or stalled body end only when they see
 * it.
 */
#include "support/tls_server.h"

#include <cstdlib>
#include <stdexcept>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace testkit {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// Throws, so that a test ends in the constructor instead of going on with a null key or an unbound
// port.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

Key new_key() {
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  check(key != nullptr, "key generation");
  return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  // No configuration database stands behind the context, so each value must be complete in itself,
  // such as "critical,CA:TRUE".
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  // The certificate stores a copy, so the extension made here still has to be freed.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `key` named `common_name`, signed by `issuer_key` (self-signed when the
// issuer is null).
Cert make_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, long serial, bool ca) {
  Cert cert(X509_new());
  check(cert != nullptr, "allocation");
  // Versions are stored counting from zero: 2 means X.509 v3, which is needed for extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // A self-signed certificate takes its issuer name from its own subject, so the subject must be
  // filled in before this point.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  // Must come before the authority identifier: for a self-signed certificate "keyid:always" looks
  // up the identifier added here.
  add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  if (ca) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  // Signing comes last because the signature covers every field and extension set above.
  check(X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) > 0, "signing");
  return cert;
}

}  // namespace

TlsServer::TlsServer() {
  // mkdtemp replaces the X characters in place, so this must be a writable array.
  char tmpl[] = "/tmp/quor-tls-XXXXXX";
  check(::mkdtemp(tmpl) != nullptr, "temporary folder");
  dir_ = tmpl;
  ca_file_ = dir_ / "test-ca.pem";

  Key ca_key = new_key();
  Cert ca = make_cert(ca_key.get(), "Quorvander test authority", nullptr, nullptr, 1, true);
  Key server_key = new_key();
  Cert server_cert = make_cert(server_key.get(), "127.0.0.1", ca.get(), ca_key.get(), 2, false);
  {
    std::FILE* f = std::fopen(ca_file_.c_str(), "w");
    check(f != nullptr, "CA file");
    PEM_write_X509(f, ca.get());
    std::fclose(f);
  }

  server_ = std::make_unique<httplib::SSLServer>(server_cert.get(), server_key.get());
  check(server_->is_valid(), "server context");
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    Route route;
    bool found = false;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back({req.path, req.get_header_value("Accept"), req.get_header_value("User-Agent")});
      auto it = routes_.find(req.path);
      // With routes A and B the first request takes A and removes it; B then stays, as the last
      // route is not popped. An empty list counts as no route and gives 404.
      if (it != routes_.end() && !it->second.empty()) {
        route = it->second.front();
        if (it->second.size() > 1) it->second.pop_front();
        found = true;
      }
    }
    if (!found) {
      res.status = 404;
      return;
    }
    if (!route.location.empty()) {
      res.set_redirect(route.location, route.status >= 300 && route.status < 400 ? route.status : 302);
      return;
    }
    res.status = route.status;
    if (route.endless) {
      res.set_chunked_content_provider(
          route.content_type, [this, body = std::move(route.body), pause = route.endless_pause](
                                  std::size_t, httplib::DataSink& sink) {
            if (!body.empty() && !sink.write(body.data(), body.size())) return false;
            const std::string filler(64 * 1024, 'x');
            // The flag is looked at once per piece, so shutdown can wait for one pause and one
            // write.
            while (!stopping_) {
              if (pause.count() > 0) std::this_thread::sleep_for(pause);
              if (!sink.write(filler.data(), filler.size())) return false;
            }
            return false;
          });
      return;
    }
    if (route.stall.count() == 0) {
      res.set_content(route.body, route.content_type);
      return;
    }
    // The provider runs after this handler has returned, so it shares ownership of the body.
    auto body = std::make_shared<std::string>(std::move(route.body));
    auto stall = route.stall;
    res.set_content_provider(body->size(), route.content_type,
                             [this, body, stall](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               // For a 10-byte body the first call sends 5 bytes; the next arrives
                               // with offset 5, waits, and sends the other 5. A 1-byte body has a
                               // half of 0, so its wait comes first.
                               std::size_t half = body->size() / 2;
                               if (offset < half) return sink.write(body->data(), half);
                               auto until = std::chrono::steady_clock::now() + stall;
                               // Sleeping in 20 ms slices keeps the destructor from waiting out
                               // the whole stall.
                               while (std::chrono::steady_clock::now() < until) {
                                 if (stopping_) return false;
                                 std::this_thread::sleep_for(std::chrono::milliseconds(20));
                               }
                               return sink.write(body->data() + offset, body->size() - offset);
                             });
  });
  // Bound here and not in the thread, so that port_ is set before any caller can ask for url().
  port_ = server_->bind_to_any_port("127.0.0.1");
  check(port_ > 0, "bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

TlsServer::~TlsServer() {
  stopping_ = true;
  server_->stop();
  if (thread_.joinable()) thread_.join();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string TlsServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void TlsServer::serve(const std::string& path, Route route) { serve_in_turn(path, {std::move(route)}); }

// Replaces the path's whole list, including routes of an earlier call that were not used yet.
void TlsServer::serve_in_turn(const std::string& path, std::vector<Route> routes) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::deque<Route>(std::make_move_iterator(routes.begin()), std::make_move_iterator(routes.end()));
}

std::vector<TlsServer::Request> TlsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace testkit
