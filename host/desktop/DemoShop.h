#pragma once
// The demo shop: the French pages of a small furniture shop (web/demo) with the furniture and
// house models (examples/models), as the routes of a loopback HTTPS server.
//
//   auto shop = Host::DemoShop::Create();                 // finds web/demo and examples/models
//   if (!shop) return shop.Error();
//   Host::LoopbackServer server(shop.Value().Routes());
//   auto port = server.Start();
//   AR::AppConfig::SetWebUrl(shop.Value().Url());         // "https://boutique.lunavo.test"
//   Host::BrowserContext::Options browser;
//   browser.trusted = {{server.CertificatePem(), shop.Value().Hosts()}};
//   browser.connectTo = server.ConnectTargets();          // the shop's host:443 -> 127.0.0.1:port
//
// Pages are read and rendered once, by Create: the AR links (`{{ar:NAME}}` in a page, NAME one
// of ArLinks()), the pieces several pages share (`{{morceau:NAME}}`, from morceaux/NAME.html, not
// served themselves), on a product's page (produits/ID.html, ID one of Products()) its
// `{{produit:id}}`, `{{produit:nom}}`, `{{produit:prix}}`, `{{produit:lien}}` and
// `{{produit:lien-ensemble}}` (its two AR links), also inside the pieces it names, and the sign-in
// return link (`{{retour}}`) are written into them, so pages are
// plain files that a browser shows as they are served. Scripts, styles, images and models are
// served from their files at each request, so an edited style shows at the next load.
//
// Served (all under Url()):
//   /                         index.html, the home page
//   /produits/canape-oslo     produits/canape-oslo.html, and every other page at its path
//                             without ".html" ("dir/index.html" at "/dir/")
//   /style.css, /shop.js, /images/...   every other file of web/demo at its own path
//   /modeles/<file>           every .glb and .json of examples/models
//   /kit/tervane-kit.js       the page kit's module (web/kit)
//   /docs/plan-<id>.pdf       a one-page PDF plan of each product, and of the house
//   /media/video-<id>.mp4     a few bytes of video of each product, and of the house
//   /auth/google-app?next=<page>           the demo sign-in page, for each page's own path
//   /auth/callback?code=...&state=<page>[&app=1]   where the app returns after sign-in
// where <page> is the page's path written as the page's script writes it
// (encodeURIComponent(location.pathname)).
//
// Create reads files (the caller's thread, once); the object is then read-only and may be used
// from any thread. The routes hold file paths of the given folders, which must stay in place
// while a server serves them.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/headless/LoopbackServer.h"
#include "platform/engine.h"

namespace Tervane::Host {

class DemoShop {
 public:
  static constexpr std::string_view DefaultHost = "boutique.lunavo.test";
  // The code the demo sign-in page gives; the page's state is the path it was opened from.
  static constexpr std::string_view SignInCode = "demo-camille";
  static constexpr std::string_view HouseName = "Maison Lumière";

  struct Options {
    std::string host = std::string(DefaultHost);  // a plain host name, served on port 443
    // Empty: found next to the executable (in it or a folder above it), else in the source tree.
    std::filesystem::path pagesDir;   // web/demo
    std::filesystem::path modelsDir;  // examples/models
    std::filesystem::path kitDir;     // web/kit, the page kit the pages import
  };

  struct Product {
    std::string_view id;     // the page's name and the base of its file names
    std::string_view name;   // as the pages and the AR mode show it
    std::string_view price;  // as the pages show it ("1 290 €")
    std::string_view model;  // its GLB in the models folder
    int widthCm, depthCm, heightCm;
  };
  // In the order of the set that "Voir l'ensemble chez moi" shows.
  static const std::vector<Product>& Products();

  // Fails, saying which file, when a folder, a page template, a model or the house's plan is
  // missing or unreadable, or when a page names an unknown placeholder.
  static Engine::Result<DemoShop> Create(Options options);
  static Engine::Result<DemoShop> Create();  // the default options

  // "https://" + host, no trailing slash: the app's web URL for the demo.
  const std::string& Url() const { return _url; }
  // The host names the routes serve (for the certificate's trust).
  std::vector<std::string> Hosts() const { return {_host}; }
  const std::vector<LoopbackServer::Route>& Routes() const { return _routes; }

  // The pages' paths as served ("/", "/maison", "/produits/canape-oslo", ...), sorted.
  const std::vector<std::string>& Pages() const { return _pages; }
  // The AR links written into the pages, by placeholder name: each product's id (its model),
  // "ensemble-" + id (every product, starting at this one), "maison-reelle" and
  // "maison-maquette" (the house at real size with its rooms and pieces, and as a model).
  const std::map<std::string, std::string>& ArLinks() const { return _arLinks; }
  // The sign-in page's address for a page path, as that page's script asks for it.
  std::string SignInUrl(std::string_view page) const;
  // The app-scheme link that the sign-in page opened from `page` returns through.
  static std::string ReturnLink(std::string_view page);

  // What the page's encodeURIComponent gives for the ASCII text of a path or query value;
  // every byte but A-Z a-z 0-9 - _ . ! ~ * ' ( ) as %XX (upper-case hex).
  static std::string EncodeComponent(std::string_view text);

 private:
  DemoShop() = default;

  std::string _host;
  std::string _url;
  std::vector<LoopbackServer::Route> _routes;
  std::vector<std::string> _pages;
  std::map<std::string, std::string> _arLinks;
};

}  // namespace Tervane::Host
