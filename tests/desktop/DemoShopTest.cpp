// The demo shop: what its server serves, read the way the app reads it (the app's HTTP client,
// AR link reader and sign-in checks), and, where a display can be had, its pages in the real
// browser: the capabilities listed after the app's announcement, the moved pieces listed, every
// button's message and every AR link as the app receives them, the sign-in journey, and the
// pages outside the app.

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "WindowTestSupport.h"
#include "arlink/ArHousePieceList.h"
#include "arlink/ArPieceList.h"
#include "arlink/ArRoomList.h"
#include "host/desktop/BrowserContext.h"
#include "host/desktop/DemoShop.h"
#include "host/desktop/WebKitWebView.h"
#include "host/headless/LoopbackServer.h"
#include "host/http/CurlClient.h"
#include "platform/engine.h"
#include "platform/json.h"
#include "platform/text.h"
#include "shell/AppConfig.h"
#include "shell/GoogleSignIn.h"
#include "shell/NativeBridge.h"
#include "shell/NativeRequest.h"
#include "shell/WebShellController.h"

namespace {

// The house's plan file, read with the app's own records.
struct HousePlanFile {
  // Each member holds a list object whose entries are in its items vector. Both start empty, so a
  // plan that lacks one of them can be told from a full one by looking at items.
  Tervane::AR::ArRoomList rooms;
  Tervane::AR::ArHousePieceList pieces;
};

}  // namespace

// The specialization sits between the two namespaces because it must be declared in a namespace
// that encloses Fields, and before the first ReadRecord<HousePlanFile> that would instantiate it.
// A new member of HousePlanFile needs its own Field entry here to be read.
template <>
struct Tervane::Engine::Json::Fields<HousePlanFile> {
  static constexpr auto List = std::tuple{Field{"rooms", &HousePlanFile::rooms}, Field{"pieces", &HousePlanFile::pieces}};
};

namespace Tervane::Host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Route = LoopbackServer::Route;
using DesktopTests::ReadFile;

// The root of the source tree, set by the build, so the tests find examples/models whatever folder
// they are run from.
const fs::path SourceDir = TERVANE_SOURCE_DIR;

std::string Unescape(std::string text) {
  // The ampersand must come last. "&amp;lt;" stands for the text "&lt;": with "&amp;" replaced
  // first it would become "&lt;" and then, wrongly, "<". Stepping past each replacement has the
  // same purpose: "&amp;amp;" becomes "&amp;" and is not unescaped a second time.
  const std::pair<std::string, std::string> entities[] = {
      {"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
  for (const auto& [entity, character] : entities)
    for (std::size_t at = 0; (at = text.find(entity, at)) != std::string::npos; at += character.size())
      text.replace(at, entity.size(), character);
  return text;
}

// The values of one attribute in every tag of a page, unescaped.
std::vector<std::string> AttributeValues(const std::string& html, const std::string& name) {
  std::vector<std::string> values;
  // The leading \s makes the name match as a whole: asking for "url" does not pick up data-url.
  // Values are expected in double quotes; an attribute in single quotes or without quotes is not
  // seen.
  const std::regex pattern("\\s" + name + "=\"([^\"]*)\"");
  for (std::sregex_iterator it(html.begin(), html.end(), pattern), end; it != end; ++it)
    values.push_back(Unescape((*it)[1]));
  return values;
}

// Every tag of a page that carries `attribute`="value", as its attributes.
std::vector<std::map<std::string, std::string>> TagsWith(const std::string& html, const std::string& attribute,
                                                         const std::string& value) {
  std::vector<std::map<std::string, std::string>> tags;
  // [^>]* also crosses line breaks, so a tag written over several lines is read whole. An
  // attribute without a quoted value, such as a bare hidden, gets no entry in the map.
  const std::regex tag("<[a-z]+\\s[^>]*>"), pair("([a-z-]+)=\"([^\"]*)\"");
  for (std::sregex_iterator it(html.begin(), html.end(), tag), end; it != end; ++it) {
    const std::string text = it->str();
    std::map<std::string, std::string> attributes;
    for (std::sregex_iterator a(text.begin(), text.end(), pair); a != end; ++a) attributes[(*a)[1]] = Unescape((*a)[2]);
    // count comes first because operator[] would add an empty entry for a missing attribute, and a
    // search for the value "" would then match tags that lack it.
    if (attributes.count(attribute) && attributes[attribute] == value) tags.push_back(std::move(attributes));
  }
  return tags;
}

// A PDF whose cross-reference table points at each of its objects and whose streams are as
// long as they say.
::testing::AssertionResult IsWellFormedPdf(const std::string& pdf) {
  // rfind with position 0 can match at the start of the text and nowhere else, so this is a
  // starts-with test that does not search the rest. The same idiom is used for prefixes throughout
  // the tests.
  if (pdf.rfind("%PDF-1.", 0) != 0) return ::testing::AssertionFailure() << "no PDF header";
  const std::regex tail("startxref\n(\\d+)\n%%EOF\n$");
  std::smatch found;
  if (!std::regex_search(pdf, found, tail)) return ::testing::AssertionFailure() << "no startxref at the end";
  // Read the number before the next regex_search, which reuses found and overwrites its groups.
  const std::size_t xref = std::stoul(found[1]);
  const std::regex head("^xref\n0 (\\d+)\n");
  // An offset beyond the end would make substr throw. Clamped, it gives an empty table instead:
  // for 900 in a file of 500 bytes the table is "", the header is not found and the check reports
  // that.
  const std::string table = pdf.substr(std::min(xref, pdf.size()));
  if (!std::regex_search(table, found, head)) return ::testing::AssertionFailure() << "startxref points at no xref";
  // The count includes object 0, the free entry, so the real objects are 1 to count - 1.
  const std::size_t count = std::stoul(found[1]);
  // Entries are exactly 20 bytes long, which allows them to be reached by arithmetic. After the
  // header "xref\n0 6\n" of 9 characters, entry 0 starts at 9, entry 1 at 29 and entry 2 at 49.
  const std::size_t first = found[0].length();
  if (table.substr(first, 20) != "0000000000 65535 f \n") return ::testing::AssertionFailure() << "bad free entry";
  for (std::size_t i = 1; i < count; ++i) {
    const std::string entry = table.substr(first + 20 * i, 20);
    // An entry is a ten-digit offset followed by ten more bytes. "0000000017 00000 n \n" gives
    // offset 17, and the file must read "1 0 obj" there if this is entry 1.
    const std::size_t offset = std::stoul(entry.substr(0, 10));
    const std::string object = std::to_string(i) + " 0 obj\n";
    if (entry.substr(10) != " 00000 n \n" || pdf.compare(offset, object.size(), object) != 0)
      return ::testing::AssertionFailure() << "object " << i << " is not at " << offset;
  }
  const std::regex stream("/Length (\\d+) >>\nstream\n");
  for (std::sregex_iterator it(pdf.begin(), pdf.end(), stream), end; it != end; ++it) {
    // The data starts right after the match. With "/Length 44 >>\nstream\n", 21 characters long,
    // found at 200, the data starts at 221 and "\nendstream" must stand at 265. Streams are found
    // by this exact layout, with /Length as the last key of the dictionary.
    const std::size_t start = it->position() + it->length();
    if (pdf.compare(start + std::stoul((*it)[1]), 10, "\nendstream") != 0)
      return ::testing::AssertionFailure() << "a stream is not as long as its /Length";
  }
  // The space after /Page matters: without it "/Type /Pages", the page tree, would pass for a
  // page.
  if (pdf.find("/Type /Catalog") == std::string::npos || pdf.find("/Type /Page ") == std::string::npos)
    return ::testing::AssertionFailure() << "no catalog or page";
  return ::testing::AssertionSuccess();
}

// The content type each kind of address must be served with.
std::string ExpectedType(const std::string& url) {
  // The query is cut off first, so a sign-in address is judged by its path. Without a "?" find
  // gives npos and substr keeps the whole address.
  const std::string path = url.substr(0, url.find('?'));
  const std::pair<std::string, std::string> types[] = {
      {".css", "text/css; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"}, {".svg", "image/svg+xml"},
      {".glb", "model/gltf-binary"},       {".json", "application/json"},             {".pdf", "application/pdf"},
      {".mp4", "video/mp4"},
  };
  // The size test keeps the unsigned subtraction from wrapping around on short paths. Since the
  // ends are compared, the order of the table does not matter: "maison.json" ends in "son", so
  // ".js" does not claim it.
  for (const auto& [extension, type] : types)
    if (path.size() > extension.size() && path.compare(path.size() - extension.size(), extension.size(), extension) == 0)
      return type;
  return "text/html; charset=utf-8";  // the pages, at paths without an extension
}

// The shop, its server, and every route fetched once with the app's own HTTP client.
class DemoShopServed : public ::testing::Test {
 protected:
  // What the tests share. The pointers in routes aim at the elements of shop->Routes(), so they
  // rely on the shop staying alive and in place; the unique_ptr keeps its address when a Served is
  // moved. Being declared after shop, server is destroyed before it.
  struct Served {
    std::unique_ptr<DemoShop> shop;
    std::unique_ptr<LoopbackServer> server;
    std::map<std::string, Http::Response> responses;  // by route address
    std::map<std::string, const Route*> routes;
    // Empty when the set-up worked. Otherwise it says why, and the members after the failing step
    // were left empty.
    std::string failure;
  };

  // The static is filled on the first call and lives until the process ends, so the tests of both
  // fixtures share one server and one round of requests. The lambda returns a value, so it cannot
  // use ASSERT; it stores the failure for SetUp to report. The reference is not const because
  // tests look things up with operator[].
  static Served& Shop() {
    static Served served = [] {
      Served s;
      auto shop = DemoShop::Create();
      if (!shop) {
        s.failure = shop.Error().Text();
        return s;
      }
      s.shop = std::make_unique<DemoShop>(std::move(shop.Value()));
      s.server = std::make_unique<LoopbackServer>(s.shop->Routes());
      auto port = s.server->Start();
      if (!port) {
        s.failure = port.Error().Text();
        return s;
      }
      // The shop's name ends in .test, a domain reserved for tests that public DNS does not
      // resolve. The client therefore gets the server's own connect targets, and its certificate
      // to trust for HTTPS.
      CurlClient::Options options;
      options.trustedCaPem = s.server->CertificatePem();
      options.connectTo = s.server->ConnectTargets();
      options.onlyConnectTo = true;
      CurlClient client(std::move(options));
      // Declared after client, so the requests are destroyed before the client that made them.
      std::map<std::string, std::unique_ptr<Http::Request>> requests;
      for (const Route& route : s.shop->Routes()) {
        s.routes[route.url] = &route;
        requests[route.url] = client.Get(route.url);
      }
      // All requests are started before the first poll, so this one limit covers the whole round
      // and not each address. A request that is not done by then gets no entry in responses, and
      // the first test names its address.
      const auto deadline = std::chrono::steady_clock::now() + 30s;
      auto pending = [&] {
        return std::any_of(requests.begin(), requests.end(), [](const auto& r) { return !r.second->Done(); });
      };
      while (pending() && std::chrono::steady_clock::now() < deadline) {
        client.Poll();
        std::this_thread::sleep_for(1ms);
      }
      for (auto& [url, request] : requests) {
        if (request->Done()) s.responses[url] = request->Result();
      }
      return s;
    }();
    return served;
  }

  // A fatal failure in SetUp keeps the test body from running, so the bodies may use the shop and
  // the server without checking them again.
  void SetUp() override { ASSERT_TRUE(Shop().failure.empty()) << Shop().failure; }

  const DemoShop& TheShop() { return *Shop().shop; }
  // A missing answer is a non-fatal failure and an empty text, so the calling test goes on and can
  // report more than the first missing address.
  std::string Body(const std::string& url) {
    const auto found = Shop().responses.find(url);
    if (found == Shop().responses.end()) {
      ADD_FAILURE() << "not served: " << url;
      return {};
    }
    return std::string(found->second.body.begin(), found->second.body.end());
  }
  // Looks for the exact address, query included, among the routes and not among the answers.
  // "/auth/callback?code=...&app=1" and the same address without app=1 are two different entries.
  bool IsServed(const std::string& url) { return Shop().routes.count(url) > 0; }
  std::string Page(const std::string& path) { return Body(TheShop().Url() + path); }
};

TEST_F(DemoShopServed, EveryRouteIsServedOverTheAppsClientWithItsContentType) {
  const DemoShop& shop = TheShop();
  EXPECT_EQ(shop.Url(), "https://boutique.lunavo.test");
  EXPECT_EQ(shop.Hosts(), std::vector<std::string>{"boutique.lunavo.test"});
  std::vector<std::string> pages = {"/", "/maison"};
  for (const auto& product : DemoShop::Products()) pages.push_back("/produits/" + std::string(product.id));
  // Pages() is compared as an ordered list, so the expected one is sorted too. The sign-in pages
  // and the callbacks are served but are not part of Pages().
  std::sort(pages.begin(), pages.end());
  EXPECT_EQ(shop.Pages(), pages);

  std::set<std::string> kinds;
  for (const Route& route : shop.Routes()) {
    SCOPED_TRACE(route.url);
    ASSERT_EQ(route.url.rfind(shop.Url() + "/", 0), 0u);
    ASSERT_TRUE(Shop().responses.count(route.url)) << "no answer within 30 s";
    const Http::Response& response = Shop().responses[route.url];
    ASSERT_TRUE(response.Ok()) << response.Text();
    EXPECT_EQ(response.status, 200);
    // A route has its content in a file or in body. One that had neither would give "" here and
    // fail the next check, where comparing two empty texts would have passed.
    const std::string expected = route.file ? ReadFile(*route.file) : route.body.value_or("");
    EXPECT_FALSE(expected.empty());
    // EXPECT_TRUE on the comparison, because EXPECT_EQ would print both bodies on a failure,
    // models and videos included.
    EXPECT_TRUE(Body(route.url) == expected) << "the body served is not the route's";
    EXPECT_EQ(route.contentType, ExpectedType(route.url));
    kinds.insert(ExpectedType(route.url));
  }
  // Seven extensions plus the pages without one. The loop above checks the routes that exist; this
  // count notices when a whole kind has gone.
  EXPECT_EQ(kinds.size(), 8u) << "pages, styles, scripts, images, models, plans, PDFs and videos";

  // Every page is a French page with its placeholders written, and names its style and script.
  for (const std::string& page : shop.Pages()) {
    SCOPED_TRACE(page);
    const std::string html = Page(page);
    EXPECT_NE(html.find("<html lang=\"fr\">"), std::string::npos);
    EXPECT_EQ(html.find("{{"), std::string::npos);
    EXPECT_NE(html.find("href=\"/style.css\""), std::string::npos);
    EXPECT_NE(html.find("src=\"/shop.js\""), std::string::npos);
  }
}

// Every address a page names is on the shop and served; nothing reaches outside the machine.
TEST_F(DemoShopServed, EveryLinkOfThePagesLeadsToTheShopOrTheApp) {
  const DemoShop& shop = TheShop();
  std::vector<std::string> pages = shop.Pages();
  // Page() puts the shop's address in front of what it gets, so that part is cut off here and the
  // path and query are kept.
  for (const std::string& page : shop.Pages()) pages.push_back(shop.SignInUrl(page).substr(shop.Url().size()));
  pages.push_back("/auth/callback?code=demo-camille&state=%2F&app=1");
  for (const std::string& page : pages) {
    SCOPED_TRACE(page);
    const std::string html = Page(page);
    for (const char* attribute : {"href", "src", "data-url"}) {
      for (const std::string& value : AttributeValues(html, attribute)) {
        if (value.rfind("tervane://ar?", 0) == 0 || value.rfind("tervane://auth?", 0) == 0) continue;
        // A relative address such as "style.css" or a bare "#top" fails here: addresses in the
        // pages must start at the shop's root, because the next check simply joins them to Url().
        ASSERT_EQ(value.rfind("/", 0), 0u) << attribute << "=\"" << value << "\" is not an address of the shop";
        EXPECT_TRUE(IsServed(shop.Url() + value)) << attribute << "=\"" << value << "\" is not served";
      }
    }
  }
  // The script asks for this address itself, so no attribute names it and the loop above cannot
  // find it.
  EXPECT_TRUE(IsServed(shop.Url() + "/modeles/maison.json")) << "the house page's script reads it";
}

// The AR links of the pages, read with the app's own reader: the products' models on the
// shop's host, the set starting at the page's product, and the house with its plan's rooms and
// pieces in both modes.
TEST_F(DemoShopServed, ArLinksReadBackAsTheProductsAndTheHouse) {
  const DemoShop& shop = TheShop();
  Engine::World world;
  std::vector<std::string> warnings;
  // Collects log lines of any level. The reader is expected to take the shop's links without a
  // word, so the test ends by requiring that nothing was logged.
  world.AddLogSink([&](Engine::LogLevel, std::string_view text) { warnings.emplace_back(text); });

  // Keeps the order of the page, and the checks below depend on it: on a product page the first
  // link is the single piece and the second the set; on the house page the first is the real size
  // and the second the small model.
  auto arLinks = [&](const std::string& page) {
    std::vector<std::string> links;
    for (const std::string& href : AttributeValues(Page(page), "href"))
      if (href.rfind("tervane://", 0) == 0) links.push_back(href);
    return links;
  };
  auto items = [](const std::string& link) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& item : AR::ArPieceList::FromQuery(AR::ArPieceList::ParseQuery(link)).items)
      out.emplace_back(item.url, item.name);
    return out;
  };
  const std::string models = shop.Url() + "/modeles/";
  std::vector<std::pair<std::string, std::string>> set;
  for (const auto& product : DemoShop::Products())
    set.emplace_back(models + std::string(product.model), std::string(product.name));

  std::set<std::string> modelUrls;
  for (std::size_t i = 0; i < DemoShop::Products().size(); ++i) {
    const DemoShop::Product& product = DemoShop::Products()[i];
    SCOPED_TRACE(product.id);
    const std::vector<std::string> links = arLinks("/produits/" + std::string(product.id));
    ASSERT_EQ(links.size(), 2u) << "Voir chez moi, Voir l'ensemble chez moi";
    for (const std::string& link : links) {
      const auto query = AR::ArPieceList::ParseQuery(link);
      // These three parameters belong to the house links checked further down; a product link
      // carrying one of them would ask for the wrong kind of view.
      EXPECT_FALSE(query.count("mode") || query.count("rooms") || query.count("pieces")) << link;
      for (const auto& [url, name] : items(link)) modelUrls.insert(url);
    }
    // A list of one: the first link shows this product alone, so its start index is 0. The second
    // link carries the whole set in the order of Products(), and its index is the product's place
    // there: the third product opens it at 2.
    EXPECT_EQ(items(links[0]), decltype(set){set[i]});
    EXPECT_EQ(AR::ArPieceList::FromQuery(AR::ArPieceList::ParseQuery(links[0])).index, 0);
    EXPECT_EQ(items(links[1]), set);
    EXPECT_EQ(AR::ArPieceList::FromQuery(AR::ArPieceList::ParseQuery(links[1])).index, static_cast<int>(i));
  }

  auto plan = Engine::Json::ReadRecord<HousePlanFile>(ReadFile(SourceDir / "examples/models/maison.json"));
  // Two things can go wrong: the text cannot be read, which gives an error, or it reads as no
  // record at all, which gives an empty value. Both are ruled out before the references below are
  // taken.
  ASSERT_TRUE(plan && plan.Value()) << (plan ? "empty" : plan.Error().Text());
  const auto& rooms = plan.Value()->rooms.items;
  const auto& pieces = plan.Value()->pieces.items;
  ASSERT_FALSE(rooms.empty());
  ASSERT_FALSE(pieces.empty());

  const std::vector<std::string> house = arLinks("/maison");
  ASSERT_EQ(house.size(), 2u) << "Visiter en taille réelle, Voir en maquette";
  const std::string modes[] = {"house-real", "house-mini"};
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(modes[k]);
    const auto query = AR::ArPieceList::ParseQuery(house[k]);
    ASSERT_TRUE(query.count("mode"));
    EXPECT_EQ(query.at("mode"), modes[k]);
    // The small house is the maquette, the same house and plan at table scale.
    const std::string model = modes[k] == "house-mini" ? "maquette.glb" : "maison.glb";
    EXPECT_EQ(items(house[k]), (decltype(set){{models + model, "Maison Lumière"}}));
    modelUrls.insert(models + model);

    const auto readPieces = AR::ArHousePieceList::FromQuery(query);
    // The sizes must match before the loop indexes both lists with the same i.
    ASSERT_EQ(readPieces.size(), pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      SCOPED_TRACE(pieces[i].id);
      const AR::ArHousePiece& a = readPieces[i];
      const AR::ArHousePiece& b = pieces[i];
      // The tuples are compared with ==, without tolerance, so a link has to write its positions,
      // sizes and angles in a form that reads back to exactly the plan's values.
      EXPECT_EQ(std::tie(a.id, a.name, a.x, a.z, a.rotation, a.room, a.w, a.d),
                std::tie(b.id, b.name, b.x, b.z, b.rotation, b.room, b.w, b.d));
    }
    const auto readRooms = AR::ArRoomList::FromQuery(query);
    if (modes[k] == "house-mini") {
      EXPECT_TRUE(readRooms.empty()) << "a model on the floor is not walked through";
      continue;
    }
    ASSERT_EQ(readRooms.size(), rooms.size());
    for (std::size_t i = 0; i < rooms.size(); ++i)
      EXPECT_EQ(std::tie(readRooms[i].name, readRooms[i].x, readRooms[i].z), std::tie(rooms[i].name, rooms[i].x, rooms[i].z));
  }
  // front() is evaluated only when the check fails, and then the list has at least one line.
  EXPECT_TRUE(warnings.empty()) << warnings.front();

  // The app downloads each model from the shop (over its own client, above): a GLB file.
  EXPECT_EQ(modelUrls.size(), DemoShop::Products().size() + 2);
  for (const std::string& url : modelUrls) {
    SCOPED_TRACE(url);
    ASSERT_TRUE(IsServed(url));
    // A binary glTF file begins with these four bytes.
    EXPECT_EQ(Body(url).substr(0, 4), "glTF");
    EXPECT_EQ(Body(url), ReadFile(SourceDir / "examples/models" / url.substr(models.size())));
  }
}

// The sign-in page of each page returns through the app's scheme, and the callback the app
// then loads is served.
TEST_F(DemoShopServed, SignInReturnsThroughTheAppsSchemeToAServedCallback) {
  const DemoShop& shop = TheShop();
  // This has to come before CallbackUrl: neither ReturnLink nor CallbackUrl is given the shop, yet
  // the callback is expected to begin with the shop's address.
  ASSERT_FALSE(AR::AppConfig::SetWebUrl(shop.Url()).has_value());
  for (const std::string& page : shop.Pages()) {
    SCOPED_TRACE(page);
    const std::string signIn = shop.SignInUrl(page);
    EXPECT_EQ(signIn.rfind(AR::AppConfig::WebUrl() + "/auth/google-app?", 0), 0u) << "the app opens only that page";
    ASSERT_TRUE(IsServed(signIn));
    const std::string html = Body(signIn);
    // The return address is written twice in the page: in data-retour for the script that handles
    // the form, and in a plain link. Both must be the same link.
    std::vector<std::string> returns = AttributeValues(html, "data-retour");
    for (const std::string& href : AttributeValues(html, "href"))
      if (href.rfind("tervane:", 0) == 0) returns.push_back(href);
    ASSERT_EQ(returns.size(), 2u) << "the form, and its link without scripts";
    for (const std::string& link : returns) {
      EXPECT_EQ(link, DemoShop::ReturnLink(page));
      EXPECT_TRUE(AR::GoogleSignIn::IsReturn(link));
      const auto callback = AR::GoogleSignIn::CallbackUrl(link);
      ASSERT_TRUE(callback.has_value()) << link;
      // The page travels in state, percent-encoded: for "/maison" the callback is
      // "/auth/callback?code=demo-camille&state=%2Fmaison&app=1". Each page therefore needs a
      // callback route of its own.
      EXPECT_EQ(*callback, shop.Url() + "/auth/callback?code=demo-camille&state=" + DemoShop::EncodeComponent(page) +
                               "&app=1");
      EXPECT_TRUE(IsServed(*callback));
      EXPECT_NE(Body(*callback).find("id=\"connexion-titre\""), std::string::npos);
    }
  }
}

// "Enregistrer le plan (PDF)" and "Enregistrer la vidéo" save what they say they save.
TEST_F(DemoShopServed, SaveButtonsNameServedFilesOfTheirType) {
  const DemoShop& shop = TheShop();
  std::set<std::string> mimes;
  for (const std::string& page : shop.Pages()) {
    const auto saves = TagsWith(Page(page), "data-action", "save");
    // Two save buttons are required on the product pages and on the house page. Other pages need
    // none, but one found there goes through the same checks.
    if (page.rfind("/produits/", 0) == 0 || page == "/maison") {
      EXPECT_EQ(saves.size(), 2u) << page;
    }
    // A copy, since operator[] on a map needs one that can change.
    for (auto save : saves) {
      SCOPED_TRACE(page + " " + save["data-url"]);
      const std::string url = shop.Url() + save["data-url"];
      // Must be an ASSERT: for an unknown address routes[url] below would insert a null pointer
      // and then follow it.
      ASSERT_TRUE(IsServed(url));
      EXPECT_EQ(Shop().routes[url]->contentType, save["data-mime"]);
      EXPECT_FALSE(save["data-filename"].empty());
      mimes.insert(save["data-mime"]);
      const std::string body = Body(url);
      if (save["data-mime"] == "application/pdf") {
        EXPECT_TRUE(IsWellFormedPdf(body));
      } else {
        // An MP4 file starts with a four-byte box size, then the box type "ftyp" and the brand,
        // here "isom". The size is skipped because it can differ.
        EXPECT_EQ(body.substr(4, 8), "ftypisom");
      }
    }
  }
  EXPECT_EQ(mimes, (std::set<std::string>{"application/pdf", "video/mp4"}));
}

// ---- what Create refuses --------------------------------------------------------------------

TEST(DemoShopCreate, SaysWhichFileIsMissingOrWrong) {
  const fs::path root = fs::path(::testing::TempDir()) / "demoshop-create";
  struct Case {
    const char* name;
    // Changes one thing in a shop that would otherwise be created, in its files or in its options.
    std::function<void(const fs::path& pages, const fs::path& models, DemoShop::Options&)> spoil;
    std::string says;  // empty: created
  };
  // Creates missing folders and replaces a file that is already there, so a case can use it both
  // to add a file and to overwrite one of the small shop's.
  auto write = [](const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  };
  // The first case spoils nothing and must be created. It shows that the small shop is complete,
  // so the other cases are refused for the one thing they change.
  const Case cases[] = {
      {"a small shop", [](auto&, auto&, auto&) {}, ""},
      {"no pages folder", [](auto& pages, auto&, auto&) { fs::remove_all(pages); }, "no pages folder"},
      {"a model missing", [](auto&, auto& models, auto&) { fs::remove(models / "chaise.glb"); }, "chaise.glb"},
      {"a broken plan", [&](auto&, auto& models, auto&) { write(models / "maison.json", "{\"rooms\": ["); }, "maison.json"},
      {"a plan without pieces", [&](auto&, auto& models, auto&) { write(models / "maison.json", "{\"rooms\":{\"items\":[{\"name\":\"Salon\"}]}}"); },
       "needs rooms and pieces"},
      {"an unknown placeholder", [&](auto& pages, auto&, auto&) { write(pages / "index.html", "<a href=\"{{ar:nope}}\">"); },
       "unknown placeholder {{ar:nope}}"},
      {"an unclosed placeholder", [&](auto& pages, auto&, auto&) { write(pages / "maison.html", "<a href=\"{{ar:maison"); },
       "not closed"},
      {"a shared piece that is missing", [&](auto& pages, auto&, auto&) { write(pages / "maison.html", "{{morceau:pied}}"); },
       "unknown placeholder {{morceau:pied}}"},
      {"a product's field on a page that is no product's",
       [&](auto& pages, auto&, auto&) { write(pages / "maison.html", "{{produit:nom}}"); },
       "unknown placeholder {{produit:nom}}"},
      {"a shared piece that is no page", [&](auto& pages, auto&, auto&) { write(pages / "morceaux/pied.css", "p {}"); },
       "morceaux/pied.css"},
      {"no sign-in page", [](auto& pages, auto&, auto&) { fs::remove(pages / "auth/google-app.html"); }, "no sign-in page"},
      {"no home page", [](auto& pages, auto&, auto&) { fs::remove(pages / "index.html"); }, "no home page"},
      {"a page name the script would escape", [&](auto& pages, auto&, auto&) { write(pages / "Mon salon.html", "<p>"); },
       "Mon salon.html"},
      {"a host that is no plain name", [](auto&, auto&, auto& options) { options.host = "boutique lunavo"; },
       "not a plain host name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path pages = root / c.name / "pages", models = root / c.name / "models";
    // An ASSERT that fails leaves the test before the clean-up at its end, so files from an
    // earlier run may still be here.
    fs::remove_all(root / c.name);
    write(pages / "index.html", "<a href=\"{{ar:canape-oslo}}\">Voir chez moi</a>");
    write(pages / "maison.html", "<a href=\"{{ar:maison-reelle}}\">Visiter</a>");
    write(pages / "auth/google-app.html", "<form data-retour=\"{{retour}}\"></form>");
    write(pages / "auth/callback.html", "<h1 id=\"connexion-titre\"></h1>");
    write(pages / "style.css", "body {}");
    // The line break at the end is there on purpose: the page expected below has "<header>"
    // directly followed by the link, so a shared piece goes in without its last line break.
    write(pages / "morceaux/barre.html", "<header>\n");
    write(pages / "index.html", "{{morceau:barre}}<a href=\"{{ar:canape-oslo}}\">Voir chez moi</a>");
    // The real models are copied, not linked, because some cases delete or overwrite them.
    fs::create_directories(models);
    for (const auto& entry : fs::directory_iterator(SourceDir / "examples/models"))
      fs::copy_file(entry.path(), models / entry.path().filename());
    DemoShop::Options options{.pagesDir = pages, .modelsDir = models};
    c.spoil(pages, models, options);
    auto shop = DemoShop::Create(options);
    if (c.says.empty()) {
      ASSERT_TRUE(shop) << shop.Error().Text();
      // The sign-in pages, the shared piece and the style were written too, but none of them
      // counts as a page.
      EXPECT_EQ(shop.Value().Pages(), (std::vector<std::string>{"/", "/maison"}));
      for (const Route& route : shop.Value().Routes())
        if (route.url == shop.Value().Url() + "/") {
          EXPECT_EQ(route.body.value_or(""),
                    "<header><a href=\"" + shop.Value().ArLinks().at("canape-oslo") + "\">Voir chez moi</a>");
        }
      continue;
    }
    ASSERT_FALSE(shop) << "created";
    // The message has to contain the text, not equal it, so it may also give paths and other
    // details.
    EXPECT_NE(shop.Error().Text().find(c.says), std::string::npos) << shop.Error().Text();
  }
  fs::remove_all(root);
}

// ---- in the real browser --------------------------------------------------------------------

struct Seen {
  // For a message, text is what the page posted and origin is who posted it. The other kinds leave
  // origin empty.
  std::string kind;  // message, loaded, hooked, error, http
  std::string text;
  std::string origin;
};

// Adds a browser to the served shop. A test makes its view, loads a page and then waits for events
// in _seen. The usual order is to note _seen.size(), act, and call Await from that index, so that
// an older event of the same kind is not taken for the answer.
class DemoShopInBrowser : public DemoShopServed {
 public:
  static std::string& SkipReason() {
    static std::string reason;
    return reason;
  }

  // The display is checked once per process, also when the tests are repeated. The tests read the
  // outcome through SkipReason(), where an empty text means there is a display.
  static void SetUpTestSuite() {
    static bool done = false;
    if (done) return;
    done = true;
    SkipReason() = DesktopTests::GtkDisplaySkipReason("browser");
  }

  void SetUp() override {
    DemoShopServed::SetUp();
    // An ASSERT in the base SetUp returns from that function alone, so this one has to stop by
    // itself.
    if (HasFatalFailure()) return;
    if (!SkipReason().empty()) GTEST_SKIP() << SkipReason();
    BrowserContext::Options options;
    options.trusted = {{Shop().server->CertificatePem(), TheShop().Hosts()}};
    options.connectTo = Shop().server->ConnectTargets();
    auto browser = BrowserContext::Create(std::move(options));
    ASSERT_TRUE(browser) << browser.Error().Text();
    _browser = std::move(browser.Value());
    _window = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(_window), 412, 900);
    gtk_widget_show(_window);
  }

  void TearDown() override {
    // The order matters. The world and the view go first, since their callbacks write into this
    // fixture. Then the factory, which holds references to locals of the finished test. Settle
    // lets pending GTK work run before the window is destroyed, and the browser context goes last
    // because the views were built on it.
    _world.reset();
    _view.reset();
    Web::SetBackendFactory(nullptr);
    DesktopTests::Settle();
    // TearDown also runs after a skipped or failed SetUp, when no window was made.
    if (_window) gtk_widget_destroy(_window);
    _browser.reset();
  }

  // A browser callback's failure is thrown here.
  static bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    return DesktopTests::PumpUntil(done, limit, WebKitWebView::RethrowCallbackFailure);
  }

  // Wraps a set of callbacks: an event is recorded first and then passed on to the callback in
  // next, if there is one. Called without an argument it just records. The lambdas hold copies of
  // the callbacks, so next need not outlive this call.
  Web::Callbacks Record(Web::Callbacks next = {}) {
    Web::Callbacks c;
    c.onMessage = [this, n = next.onMessage](const std::string& m, const Web::MessageSender& s) {
      _seen.push_back({"message", m, s.origin});
      if (n) n(m, s);
    };
    auto text = [this](const char* kind, std::function<void(const std::string&)> n) {
      return [this, kind, n](const std::string& t) {
        _seen.push_back({kind, t, ""});
        if (n) n(t);
      };
    };
    c.onPageLoaded = text("loaded", next.onPageLoaded);
    c.onUrlHooked = text("hooked", next.onUrlHooked);
    c.onError = text("error", next.onError);
    c.onHttpError = text("http", next.onHttpError);
    return c;
  }

  std::string Dump(std::size_t from = 0) const {
    std::string out;
    // Cut to 300 characters because a shareImage message carries a whole image as base64.
    for (std::size_t i = from; i < _seen.size(); ++i) out += "\n  " + _seen[i].kind + " " + _seen[i].text.substr(0, 300);
    return out;
  }

  // The first event of this kind from `from` on whose text begins with `prefix`.
  std::optional<std::size_t> Await(const std::string& kind, const std::string& prefix, std::size_t from) {
    // The list is searched again from the start index at each step of the pump, so an event that
    // came before the call is found too. After 10 s without a match the test is marked as failed
    // and nullopt is returned; a caller must check before using the index.
    std::optional<std::size_t> at;
    PumpUntil([&] {
      for (std::size_t i = from; i < _seen.size(); ++i)
        if (_seen[i].kind == kind && _seen[i].text.rfind(prefix, 0) == 0) return (at = i).has_value();
      return false;
    });
    if (!at) ADD_FAILURE() << "no " << kind << " \"" << prefix << "...\" within 10 s; seen:" << Dump(from);
    return at;
  }

  // Runs `script` in the page once its condition holds, and gives what it posts after "name:".
  std::optional<std::string> Ask(WebKitWebView& view, const std::string& name, const std::string& condition,
                                 const std::string& answer) {
    const std::size_t from = _seen.size();
    // condition and answer are pasted in as JavaScript expressions, and name stands in single
    // quotes, so it must not contain one. The page tries again every 20 ms. A condition that
    // throws ends the polling, so it must guard against elements that are not there yet.
    view.EvaluateJS("(function poll() { if (!(" + condition + ")) return setTimeout(poll, 20); window.tervane.postMessage('" +
                    name + ":' + (" + answer + ")); })();");
    const auto at = Await("message", name + ":", from);
    if (!at) return std::nullopt;
    // Cuts the name and the colon: for "caps" five characters go, and "caps:6" gives "6".
    return _seen[*at].text.substr(name.size() + 1);
  }

  WebKitWebView& NewView() {
    // The window takes a single child, so a test works with one view at a time. The view is put in
    // the window and set up with its callbacks before anything is loaded.
    _view = std::make_unique<WebKitWebView>(*_browser);
    gtk_container_add(GTK_CONTAINER(_window), _view->Widget());
    _view->Init({}, Record());
    // The phone hands every link of the app's scheme to the app: the sign-in return too.
    _view->SetUrlPatterns(".*", "", "tervane://.*");
    return *_view;
  }

  // Loads the page and waits for the shop's script on it to have run: a module script may run
  // after WebKit reports the page loaded.
  std::size_t Load(WebKitWebView& view, const std::string& url) {
    const std::size_t from = _seen.size();
    view.Load(url);
    const auto at = Await("loaded", url, from);
    // Asked only when the page did load; otherwise it would wait another 10 s and report a second
    // failure for the same cause. On a failed load the result is the end of the list, where
    // nothing has been recorded yet.
    if (at) Ask(view, "ready", ShopScriptRan, "1");
    return at ? *at : _seen.size();
  }
  // True at once on a page that does not use the shop's script. On the others it waits for the
  // mark the script leaves on the root element.
  static constexpr const char* ShopScriptRan =
      "!document.querySelector('script[src=\"/shop.js\"]') || document.documentElement.dataset.boutique === 'prete'";

  std::unique_ptr<BrowserContext> _browser;
  GtkWidget* _window = nullptr;
  // Events in the order they arrived. Nothing is removed during a test, so an index stays valid as
  // a point in time.
  std::vector<Seen> _seen;
  std::unique_ptr<WebKitWebView> _view;
  std::unique_ptr<Engine::World> _world;
};

// The real shell loads the shop: the home page lists what the app announced, and, told which
// house pieces moved, lists them by name with their new place.
TEST_F(DemoShopInBrowser, HomePageListsTheAnnouncedCapabilitiesAndTheMovedPieces) {
  ASSERT_FALSE(AR::AppConfig::SetWebUrl(TheShop().Url()).has_value());
  // Not an owner: the Recorded backend owns the view, and the pointer is good as long as the shell
  // keeps that backend.
  WebKitWebView* shellView = nullptr;
  Web::SetBackendFactory([&]() -> std::unique_ptr<Web::Backend> {
    auto view = std::make_unique<WebKitWebView>(*_browser);
    gtk_container_add(GTK_CONTAINER(_window), view->Widget());
    shellView = view.get();
    // The shell's own callbacks, recorded on the way.
    struct Recorded final : Web::Backend {
      std::unique_ptr<WebKitWebView> view;
      DemoShopInBrowser* test;
      void Init(const Web::Settings& s, Web::Callbacks c) override { view->Init(s, test->Record(std::move(c))); }
      void SetUrlPatterns(const std::string& a, const std::string& d, const std::string& h) override { view->SetUrlPatterns(a, d, h); }
      void SetMargins(int l, int t, int r, int b, bool rel) override { view->SetMargins(l, t, r, b, rel); }
      void Load(const std::string& url) override { view->Load(url); }
      void EvaluateJS(const std::string& script) override { view->EvaluateJS(script); }
      void SetVisible(bool visible) override { view->SetVisible(visible); }
      bool CanGoBack() const override { return view->CanGoBack(); }
      void GoBack() override { view->GoBack(); }
    };
    auto recorded = std::make_unique<Recorded>();
    recorded->view = std::move(view);
    recorded->test = this;
    return recorded;
  });
  _world = std::make_unique<Engine::World>();
  std::vector<std::string> logs;
  _world->AddLogSink([&](Engine::LogLevel, std::string_view text) { logs.emplace_back(text); });
  auto shell = Engine::Object::Create("WebShell")->AddComponent<AR::WebShellController>();
  // Within this frame the shell has to ask the factory for its backend, which is what sets
  // shellView.
  _world->RunFrame({});
  ASSERT_NE(shellView, nullptr);
  ASSERT_TRUE(Await("loaded", TheShop().Url() + "/", 0));

  // Searched from the very beginning, because the page may post its theme before the load is
  // reported.
  const auto theme = Await("message", "{\"action\":\"theme\"", 0);
  ASSERT_TRUE(theme);
  EXPECT_EQ(_seen[*theme].text, R"({"action":"theme","color":"#2f5d50"})");
  EXPECT_EQ(_seen[*theme].origin, TheShop().Url());

  // The condition is the number of list entries, so the question waits until the page has filled
  // the list. The answer is the six entries joined with "|", followed by the announcement as the
  // page received it, which lets one comparison check both.
  const auto caps = Ask(*shellView, "caps", "document.querySelectorAll('#capacites li').length",
                        "[...document.querySelectorAll('#capacites li')].map((li) => li.textContent).join('|') + '|' + "
                        "document.getElementById('capacites-brut').textContent");
  ASSERT_TRUE(caps);
  EXPECT_EQ(*caps,
            "Enregistrer des fichiers (save) : oui|Partager un lien (share) : oui|Partager une image (shareImage) : oui|"
            "Déplacer les meubles de la maison (housePieces) : oui|Se connecter avec Google (googleSignIn) : oui|"
            "Plateforme (platform) : android|"
            R"({"save":true,"share":true,"shareImage":true,"housePieces":true,"googleSignIn":true,"platform":"android"})");

  shell->SendArMoved(R"({"items":[{"id":"canape-salon","x":-2.5,"z":1.25,"rotation":90},{"id":"lit-chambre","x":-3,"z":-2,"rotation":0}]})");
  // The length is tested first: on an empty list querySelector gives null, and reading its
  // textContent would throw and end the polling.
  const auto moved = Ask(*shellView, "moved", "document.querySelectorAll('#deplaces li').length === 2 && "
                                              "document.querySelector('#deplaces li').textContent.startsWith('Canapé')",
                         "[...document.querySelectorAll('#deplaces li')].map((li) => li.textContent).join('|')");
  ASSERT_TRUE(moved);
  // The numbers are expected in French form: 1.25 is written "1,25 m". The check stops after "x "
  // and the next one starts at "2,5", so the sign in between is not examined and the page may use
  // either a hyphen or a real minus.
  EXPECT_NE(moved->find("Canapé (canape-salon) : x "), std::string::npos) << *moved;
  EXPECT_NE(moved->find("2,5 m, z 1,25 m, rotation 90°|Lit (lit-chambre) : x "), std::string::npos) << *moved;
  for (const std::string& line : logs) EXPECT_EQ(line.find("another origin"), std::string::npos) << line;
}

// Every button of every page posts a message the app can act on, and every AR link reaches the
// app as the page wrote it.
TEST_F(DemoShopInBrowser, EveryButtonPostsAWellFormedMessageAndEveryArLinkIsHooked) {
  const DemoShop& shop = TheShop();
  ASSERT_FALSE(AR::AppConfig::SetWebUrl(shop.Url()).has_value());
  WebKitWebView& view = NewView();
  std::map<std::string, int> actions;
  std::set<std::string> hooked;
  for (const std::string& page : shop.Pages()) {
    SCOPED_TRACE(page);
    const std::string url = shop.Url() + page;
    const std::size_t start = _seen.size();  // the theme message comes before the load ends
    Load(view, url);
    const std::size_t from = _seen.size();
    const auto title = Ask(view, "title", "true", "document.title");
    ASSERT_TRUE(title);
    // All buttons are clicked in one go. The marker follows 100 ms later to leave time for
    // messages that are not posted at once; the loop below reads what has arrived by the time the
    // marker is seen.
    view.EvaluateJS("document.querySelectorAll('[data-action]').forEach((b) => b.click());"
                    "setTimeout(() => window.tervane.postMessage('clicked'), 100);");
    ASSERT_TRUE(Await("message", "clicked", from));

    std::vector<AR::NativeRequest> requests;
    for (std::size_t i = start; i < _seen.size(); ++i) {
      // Leaves out the answers to Ask and the marker, which are plain text. The app's requests are
      // JSON objects and start with a brace.
      if (_seen[i].kind != "message" || _seen[i].text.front() != '{') continue;
      EXPECT_EQ(_seen[i].origin, shop.Url());
      auto read = Engine::Json::ReadRecord<AR::NativeRequest>(_seen[i].text);
      ASSERT_TRUE(read && read.Value()) << _seen[i].text.substr(0, 200);
      requests.push_back(*read.Value());
    }
    std::map<std::string, int> onPage;
    for (const AR::NativeRequest& r : requests) {
      SCOPED_TRACE(r.action);
      ++onPage[r.action];
      ++actions[r.action];
      if (r.action == "theme") {
        EXPECT_EQ(r.color, "#2f5d50");
      } else if (r.action == "save") {
        ASSERT_TRUE(IsServed(r.url)) << r.url;
        EXPECT_EQ(Shop().routes[r.url]->contentType, r.mime);
        EXPECT_FALSE(r.filename.empty());
      } else if (r.action == "share") {
        EXPECT_EQ(r.url, url);
        // TagsWith unescapes the attribute, so it can be compared with the title the script read
        // from the page.
        EXPECT_EQ(r.title, TagsWith(Page(page), "data-action", "share").at(0)["data-title"]);
      } else if (r.action == "shareImage") {
        // The limit applies to the length of the encoded text, not to the size of the image it
        // decodes to.
        EXPECT_LE(r.data.size(), AR::NativeBridge::MaxImageBase64);
        auto bytes = Engine::Text::DecodeBase64(r.data);
        ASSERT_TRUE(bytes) << "not base64 without a prefix: " << r.data.substr(0, 40);
        // Also makes sure there are three bytes to compare next. FF D8 FF is how a JPEG file
        // begins.
        ASSERT_GT(bytes.Value().size(), 1000u);
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.Value().begin(), bytes.Value().begin() + 3),
                  (std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF}));
        EXPECT_TRUE(r.filename.ends_with(".jpg")) << r.filename;
        EXPECT_FALSE(r.title.empty());
      } else if (r.action == "googleSignIn") {
        EXPECT_EQ(r.url, shop.SignInUrl(page));
        EXPECT_TRUE(IsServed(r.url));
      } else {
        ADD_FAILURE() << "unknown action";
      }
    }
    const bool sells = page.rfind("/produits/", 0) == 0 || page == "/maison";
    // The counts must match exactly, so a button that posts twice fails as surely as one that
    // posts nothing. A product page or the house page gives six messages, another page three.
    std::map<std::string, int> expected = {{"theme", 1}, {"googleSignIn", 1}, {"share", 1}};
    if (sells) expected.insert({{"save", 2}, {"shareImage", 1}});
    EXPECT_EQ(onPage, expected);

    // The AR links, clicked one by one: each is handed over as written, and none loads.
    const std::size_t links = std::stoul(Ask(view, "links", "true", "document.querySelectorAll('a[href^=\"tervane:\"]').length").value_or("0"));
    for (std::size_t i = 0; i < links; ++i) {
      const std::size_t before = _seen.size();
      view.EvaluateJS("document.querySelectorAll('a[href^=\"tervane:\"]')[" + std::to_string(i) + "].click()");
      const auto at = Await("hooked", "tervane://ar?", before);
      ASSERT_TRUE(at);
      hooked.insert(_seen[*at].text);
      // The answer itself is not used. Asking makes a round trip through the page, which gives a
      // wrongly started load time to show up before the loop looks for one.
      Ask(view, "still", "true", "location.href");
      for (std::size_t k = before; k < _seen.size(); ++k) EXPECT_NE(_seen[k].kind, "loaded") << Dump(before);
    }
  }
  std::set<std::string> links;
  for (const auto& [name, link] : shop.ArLinks()) links.insert(link);
  // Compared as sets over all the pages: a link the shop offers but no page shows fails here, and
  // so does a link on a page that the shop does not list.
  EXPECT_EQ(hooked, links);
  EXPECT_EQ(actions["theme"], static_cast<int>(shop.Pages().size()));
}

// Sign-in from the house page: the demo page returns through the app's scheme, the callback
// the app loads says who is signed in, and the shop's pages then know it.
TEST_F(DemoShopInBrowser, SignInJourneyEndsSignedInOnTheShop) {
  const DemoShop& shop = TheShop();
  ASSERT_FALSE(AR::AppConfig::SetWebUrl(shop.Url()).has_value());
  WebKitWebView& view = NewView();
  Load(view, shop.SignInUrl("/maison"));
  std::size_t from = _seen.size();
  view.EvaluateJS("document.querySelector('#connexion button').click()");
  const auto returned = Await("hooked", "tervane://auth", from);
  ASSERT_TRUE(returned);
  EXPECT_EQ(_seen[*returned].text, DemoShop::ReturnLink("/maison"));

  // From here the test does the app's part: it turns the caught return link into the callback
  // address and loads that in the same view.
  const auto callback = AR::GoogleSignIn::CallbackUrl(_seen[*returned].text);
  ASSERT_TRUE(callback.has_value());
  Load(view, *callback);
  EXPECT_EQ(Ask(view, "titre", "true", "document.getElementById('connexion-titre').textContent"), "Connectée : Camille");
  EXPECT_EQ(Ask(view, "suite", "true", "document.getElementById('connexion-suite').getAttribute('href')"), "/maison");

  Load(view, shop.Url() + "/maison");
  // Nothing is passed to this page in its address, so it can only know the name from what the
  // callback page left in the browser. The sign-in button must be hidden now.
  EXPECT_EQ(Ask(view, "compte", "true", "document.querySelector('[data-compte]').textContent + '|' + "
                                         "document.querySelector('[data-action=googleSignIn]').hidden"),
            "Connectée : Camille|true");

  // Outside the app (no app=1) the callback does not sign in.
  Load(view, shop.Url() + "/auth/callback?code=demo-camille&state=%2Fmaison");
  EXPECT_EQ(Ask(view, "hors", "true", "document.getElementById('connexion-titre').textContent"), "Presque fini");
}

// A browser without the app's channel: the page says to open it in the app and posts nothing.
TEST_F(DemoShopInBrowser, OutsideTheAppButtonsSayToOpenTheApp) {
  ::WebKitWebView* plain =
      reinterpret_cast<::WebKitWebView*>(g_object_ref_sink(webkit_web_view_new_with_context(_browser->Context())));
  gtk_container_add(GTK_CONTAINER(_window), GTK_WIDGET(plain));
  // This view was made straight from WebKit and not through the app's wrapper, so the page finds
  // no channel to post to. The reference taken above keeps the object alive until the end of the
  // test.
  webkit_web_view_load_uri(plain, (TheShop().Url() + "/produits/canape-oslo").c_str());
  // The page reports through its title, the one thing a plain view shows without a channel.
  auto titleIs = [&](const std::string& prefix) {
    return PumpUntil([&] {
      // There may be no title yet while the page is loading, hence the null check.
      const char* title = webkit_web_view_get_title(plain);
      return title && std::string(title).rfind(prefix, 0) == 0;
    });
  };
  EXPECT_TRUE(titleIs("Canapé Oslo"));
  // Waits for the shop's script, clicks a save button and an AR link, and 100 ms later writes four
  // things into the title: the message shown, whether the page is marked as outside the app, the
  // path, and the text about capabilities. The path shows that the AR link did not lead away from
  // the page.
  webkit_web_view_evaluate_javascript(
      plain,
      "(function poll() {"
      "  if (document.documentElement.dataset.boutique !== 'prete') return setTimeout(poll, 20);"
      "  document.querySelector('[data-action=save]').click();"
      "  document.querySelector('a[href^=\"tervane:\"]').click();"
      "  setTimeout(() => { document.title = 'dit: ' + document.getElementById('message').textContent + '|' +"
      "    document.documentElement.classList.contains('hors-appli') + '|' + location.pathname + '|' +"
      "    document.getElementById('capacites-etat').textContent; }, 100);"
      "})();",
      -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(titleIs("dit: ")) << webkit_web_view_get_title(plain);
  EXPECT_EQ(std::string(webkit_web_view_get_title(plain)),
            "dit: Ouvrez cette page dans l'application Lunavo|true|/produits/canape-oslo|"
            "Cette page n'est pas ouverte dans l'application Lunavo.");
  // Destroying the widget takes it out of the window; the test's own reference is dropped after
  // that, so plain stays valid through both calls.
  gtk_widget_destroy(GTK_WIDGET(plain));
  g_object_unref(plain);
}

// What the browser is served: each route's content type, as the page's own fetch sees it.
TEST_F(DemoShopInBrowser, TheBrowserIsServedEachRoutesContentType) {
  const DemoShop& shop = TheShop();
  WebKitWebView& view = NewView();
  // Loaded first so that the fetches come from the shop's own origin, as those of its pages do.
  Load(view, shop.Url() + "/");
  std::string urls = "[";
  // Writes a JavaScript array. The text starts as "[", so a size above 1 means an address is
  // already there and a comma is needed.
  for (const Route& route : shop.Routes()) urls += (urls.size() > 1 ? ",'" : "'") + route.url + "'";
  urls += "]";
  const std::size_t from = _seen.size();
  // A fetch that fails is turned into a line of its own; otherwise Promise.all would reject and
  // the test would see no message at all. Promise.all also keeps the order of the addresses
  // whichever finishes first, so the lines can be compared with the routes in order.
  view.EvaluateJS("Promise.all(" + urls + ".map((u) => fetch(u).then((r) => u + ' ' + r.status + ' ' + r.headers.get('content-type'),"
                  "(e) => u + ' failed ' + e))).then((lines) => window.tervane.postMessage('types:' + lines.join('\\n')));");
  const auto at = Await("message", "types:", from);
  ASSERT_TRUE(at);
  std::string expected = "types:";
  // "types:" has 6 characters, so the line break is left out before the first route and written
  // before the later ones, as join does in the page.
  for (const Route& route : shop.Routes()) expected += (expected.size() > 6 ? "\n" : "") + route.url + " 200 " + route.contentType;
  EXPECT_EQ(_seen[*at].text, expected);
}

}  // namespace
}  // namespace Tervane::Host
