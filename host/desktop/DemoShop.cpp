/*
 * Builds the demo shop's whole list of routes in one pass: links, rendered pages, sign-in
 * variants, files and generated media. Create reads the house's plan, turns it and the product
 * table into AR links, collects the shared pieces, then renders each page through Render with
 * those links and pieces. The order matters: links need the shop's URL, pages need the links and
 * pieces, and the sign-in routes need the finished list of pages. A problem in any step returns a
 * Failure, so a caller gets a complete shop or none. Rendered pages, PDFs and films are kept in
 * memory, while other files are routed by path.
 */
#include "host/desktop/DemoShop.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <set>
#include <tuple>

#include "platform/json.h"
#include "tools/modelgen/DemoMedia.h"

namespace Tervane::Host {

namespace fs = std::filesystem;
using Route = LoopbackServer::Route;

namespace {

// The house's plan as examples/models/maison.json gives it: the same keys as the AR link's
// "rooms" and "pieces" values, which are written from it.
struct PlanRoom {
  std::string name;
  float x = 0, z = 0;
};
struct PlanRooms {
  std::vector<PlanRoom> items;
};
struct PlanPiece {
  std::string id, name;
  // The centre of the piece, and its turn in degrees, clockwise seen from above; HousePlanPdf
  // draws it that way.
  float x = 0, z = 0, rotation = 0;
  // Read as smallest x, smallest z, largest x, largest z of the room around the piece.
  // HousePlanPdf ignores a list of fewer than four numbers but still draws the piece.
  std::vector<float> room;
  // The sides along x and z before the turn, in the same unit as x and z.
  float w = 0, d = 0;
};
struct PlanPieces {
  std::vector<PlanPiece> items;
};
struct Plan {
  PlanRooms rooms;
  PlanPieces pieces;
};

}  // namespace
}  // namespace Tervane::Host

// The specialisations of a template from Engine::Json have to stand in a namespace that encloses
// it, so Tervane::Host is closed above and opened again below. They must also come before
// ReadRecord<Plan> is used in Create. Each key has to match the plan file's key, and RoomsJson and
// PiecesJson write the same keys by hand, so a renamed key changes in both places.
template <>
struct Tervane::Engine::Json::Fields<Tervane::Host::PlanRoom> {
  using R = Tervane::Host::PlanRoom;
  static constexpr auto List = std::tuple{Field{"name", &R::name}, Field{"x", &R::x}, Field{"z", &R::z}};
};
template <>
struct Tervane::Engine::Json::Fields<Tervane::Host::PlanRooms> {
  using R = Tervane::Host::PlanRooms;
  static constexpr auto List = std::tuple{Field{"items", &R::items}};
};
template <>
struct Tervane::Engine::Json::Fields<Tervane::Host::PlanPiece> {
  using R = Tervane::Host::PlanPiece;
  static constexpr auto List =
      std::tuple{Field{"id", &R::id}, Field{"name", &R::name}, Field{"x", &R::x},   Field{"z", &R::z},
                 Field{"rotation", &R::rotation}, Field{"room", &R::room}, Field{"w", &R::w}, Field{"d", &R::d}};
};
template <>
struct Tervane::Engine::Json::Fields<Tervane::Host::PlanPieces> {
  using R = Tervane::Host::PlanPieces;
  static constexpr auto List = std::tuple{Field{"items", &R::items}};
};
template <>
struct Tervane::Engine::Json::Fields<Tervane::Host::Plan> {
  using R = Tervane::Host::Plan;
  static constexpr auto List = std::tuple{Field{"rooms", &R::rooms}, Field{"pieces", &R::pieces}};
};

namespace Tervane::Host {

namespace {

constexpr std::string_view HtmlType = "text/html; charset=utf-8";
constexpr std::string_view HouseModel = "maison.glb";
constexpr std::string_view MaquetteModel = "maquette.glb";  // the same house and plan at 1:25
constexpr std::string_view HousePlan = "maison.json";
// Stands where a product's id would in the names of the house's PDF and film, as in
// "/docs/plan-maison-lumiere.pdf".
constexpr std::string_view HouseId = "maison-lumiere";

Engine::Failure Fail(const std::string& message) { return {"DemoShop", message}; }

// A folder of the source tree: in or above the executable's folder (a build or an installed
// copy), else where the sources were built from.
// The page kit's module, which the pages import (its types, tests and package files are not served).
constexpr const char* KitFiles[] = {"tervane-kit.js"};

// Tries the executable's folder and then each parent: for /opt/app/bin/shop and "web/demo" it
// looks at /opt/app/bin/web/demo, then /opt/app/web/demo, and so on. The fallback path is returned
// without a check that it exists; Create makes that check and reports the folder.
fs::path FindFolder(const fs::path& relative) {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    for (fs::path dir = exe.parent_path(); !dir.empty(); dir = dir.parent_path()) {
      if (fs::is_directory(dir / relative, error)) return dir / relative;
      // The parent of the root is the root itself, so without this break the loop would not end.
      if (dir == dir.root_path()) break;
    }
  }
#ifdef TERVANE_SOURCE_DIR
  return fs::path(TERVANE_SOURCE_DIR) / relative;
#else
  return relative;
#endif
}

Engine::Result<std::string> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail("cannot read " + path.string());
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Fail("cannot read " + path.string());
  return text;
}

// The host is put into URLs unescaped, so only lower-case letters, digits, dots and hyphens pass;
// "Shop.test" and "shop.test:8443" are both refused.
bool PlainHostName(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  return std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  });
}

// Served paths are joined to the URL without percent-encoding, so a name that would need it, such
// as "Photo 1.png", has to be refused. The slash is allowed because the path may include folders.
bool PlainPath(std::string_view path) {
  return std::all_of(path.begin(), path.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == '/';
  });
}

// Both kinds of quote are escaped, so a value can stand in a quoted attribute as well as in text.
// An AR link's "&mode=" becomes "&amp;mode=", which the browser reads back as "&mode=".
std::string Html(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      static const char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The shortest text that reads back as the same float.
std::string Number(float value) {
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc{}) Engine::FailContract("DemoShop: cannot write the number " + std::to_string(value));
  return std::string(buffer, end);
}

// The index counts from 0 and says which item to start at; callers keep it below the number of
// items.
std::string ModelsJson(const std::vector<std::pair<std::string, std::string>>& items, std::size_t index) {
  std::string out = "{\"items\":[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += "{\"url\":" + JsonString(items[i].first) + ",\"name\":" + JsonString(items[i].second) + "}";
  }
  return out + "],\"index\":" + std::to_string(index) + "}";
}

std::string RoomsJson(const Plan& plan) {
  std::string out = "{\"items\":[";
  for (std::size_t i = 0; i < plan.rooms.items.size(); ++i) {
    const PlanRoom& room = plan.rooms.items[i];
    if (i) out += ',';
    out += "{\"name\":" + JsonString(room.name) + ",\"x\":" + Number(room.x) + ",\"z\":" + Number(room.z) + "}";
  }
  return out + "]}";
}

std::string PiecesJson(const Plan& plan) {
  std::string out = "{\"items\":[";
  for (std::size_t i = 0; i < plan.pieces.items.size(); ++i) {
    const PlanPiece& piece = plan.pieces.items[i];
    if (i) out += ',';
    out += "{\"id\":" + JsonString(piece.id) + ",\"name\":" + JsonString(piece.name) + ",\"x\":" + Number(piece.x) +
           ",\"z\":" + Number(piece.z) + ",\"rotation\":" + Number(piece.rotation) + ",\"room\":[";
    for (std::size_t k = 0; k < piece.room.size(); ++k) out += (k ? "," : "") + Number(piece.room[k]);
    out += "],\"w\":" + Number(piece.w) + ",\"d\":" + Number(piece.d) + "}";
  }
  return out + "]}";
}

// ---- the PDF plans ----------------------------------------------------------------------------

using ModelGen::DemoMedia::OnePagePdf;

std::string Pt(double value) { return ModelGen::DemoMedia::PdfNumber(value); }
std::string Text(double x, double y, int size, std::string_view text, bool bold = false) {
  return ModelGen::DemoMedia::PdfText(x, y, size, text, bold);
}

// The bytes 47, 93 and 80 divided by 255. The string holds the operands without an operator, so
// the same colour can be used for filling ("rg") and for lines ("RG").
constexpr char Green[] = "0.184 0.365 0.314";  // the shop's colour, #2F5D50
constexpr char Sand[] = "0.969 0.953 0.933";

// The green bar covers y 782 to 842, with y growing upwards. The dark grey set before the title
// stays the fill colour afterwards, so text that follows is dark until a caller changes the
// colour.
std::string Heading(std::string_view title) {
  return std::string(Green) + " rg 0 782 595 60 re f\n1 1 1 rg " + Text(40, 805, 22, "Lunavo", true) +
         Text(150, 808, 12, "Boutique de démonstration") + "0.17 0.17 0.17 rg " + Text(40, 740, 20, title, true);
}

std::string ProductPlanPdf(const DemoShop::Product& product) {
  // The footprint seen from above, to scale, with its sides.
  const double scale = std::min(400.0 / product.widthCm, 300.0 / product.depthCm);
  const double w = product.widthCm * scale, d = product.depthCm * scale;
  // Centres the rectangle across the 595-point width and around y = 380; the sofa starts at x =
  // 97.5.
  const double x = (595 - w) / 2, y = 380 - d / 2;
  std::string content = Heading("Plan - " + std::string(product.name));
  content += Text(40, 715, 12, "Vue de dessus, à l'échelle. Dimensions en centimètres.");
  content += std::string(Sand) + " rg " + Green + " RG 2 w " + Pt(x) + " " + Pt(y) + " " + Pt(w) + " " + Pt(d) + " re B\n";
  // The rectangle left the sand colour as the fill colour, which text also uses, so the grey has
  // to be set again.
  content += "0.17 0.17 0.17 rg " + Text(x + w / 2 - 20, y - 22, 12, std::to_string(product.widthCm) + " cm");
  content += Text(x + w + 10, y + d / 2 - 4, 12, std::to_string(product.depthCm) + " cm");
  content += Text(40, 150, 14, "Hauteur : " + std::to_string(product.heightCm) + " cm");
  content += Text(40, 128, 11, "Voir chez moi : ouvrez la fiche du produit dans l'application Lunavo.");
  return OnePagePdf(content);
}

std::string HousePlanPdf(const Plan& plan) {
  // The plan seen from above: x to the right, z towards the bottom of the page (so that a
  // positive turn, clockwise from above, is clockwise on the page).
  float minX = 0, maxX = 0, minZ = 0, maxZ = 0;
  // Pieces in the same room repeat its rectangle; the set draws it once, provided the four numbers
  // are identical.
  std::set<std::vector<float>> rooms;
  for (const PlanPiece& piece : plan.pieces.items) {
    if (piece.room.size() < 4) continue;
    rooms.insert({piece.room.begin(), piece.room.begin() + 4});
    minX = std::min(minX, piece.room[0]), minZ = std::min(minZ, piece.room[1]);
    maxX = std::max(maxX, piece.room[2]), maxZ = std::max(maxZ, piece.room[3]);
  }
  // One scale for both directions keeps the proportions. A house 10 wide and 8 deep gives min(50,
  // 65) = 50 points per unit, so it is 500 wide and starts at x = 47.5. The floor of 0.1 avoids a
  // division by zero when no piece has a usable room.
  const double scale = std::min(500.0 / std::max(0.1f, maxX - minX), 520.0 / std::max(0.1f, maxZ - minZ));
  const double left = (595 - (maxX - minX) * scale) / 2, top = 690;
  const auto px = [&](double x) { return left + (x - minX) * scale; };
  // PDF y grows upwards, so z is subtracted from the top edge: in the same house, z = 8 past the
  // smallest lands at 690 - 400 = 290.
  const auto py = [&](double z) { return top - (z - minZ) * scale; };

  std::string content = Heading("Plan - " + std::string(DemoShop::HouseName));
  content += Text(40, 715, 12, "Vue de dessus. Les meubles en couleur se déplacent dans l'application.");
  // A PDF rectangle starts at its lower left corner, which is the room's largest z (r[3]) once the
  // axis is flipped; the height can then be positive. Rooms are drawn before the furniture, which
  // would otherwise be covered.
  for (const auto& r : rooms)
    content += std::string(Sand) + " rg " + Green + " RG 1.5 w " + Pt(px(r[0])) + " " + Pt(py(r[3])) + " " +
               Pt((r[2] - r[0]) * scale) + " " + Pt((r[3] - r[1]) * scale) + " re B\n";
  for (const PlanPiece& piece : plan.pieces.items) {
    const double turn = piece.rotation * std::numbers::pi / 180.0;
    const double c = std::cos(turn), s = std::sin(turn);
    // The matrix turns the piece and moves its origin to the piece's centre, so the rectangle is
    // given around 0,0. At 90 degrees c = 0 and s = 1, and the piece's x axis points down the
    // page, which is a clockwise turn. The "q" and "Q" pair restores the matrix and colour;
    // without it each piece would be placed relative to the one before.
    content += "q " + Pt(c) + " " + Pt(-s) + " " + Pt(s) + " " + Pt(c) + " " + Pt(px(piece.x)) + " " + Pt(py(piece.z)) +
               " cm 0.788 0.451 0.227 rg " + Pt(-piece.w * scale / 2) + " " + Pt(-piece.d * scale / 2) + " " +
               Pt(piece.w * scale) + " " + Pt(piece.d * scale) + " re f Q\n";
  }
  content += "0.17 0.17 0.17 rg ";
  // Names come last so that furniture does not hide them. The shift of 20 points is a fixed
  // approximation of centring, not a measured width.
  for (const PlanRoom& room : plan.rooms.items) content += Text(px(room.x) - 20, py(room.z), 10, room.name, true);
  return OnePagePdf(content);
}

// A short film of the product's room, in the shop's colour, that a player shows.
std::string VideoBytes(std::string_view) {
  // Made on the first call and kept, so every product and the house get a copy of the same film.
  static const std::vector<std::uint8_t> film = ModelGen::DemoMedia::SofaFilm(0x2F5D50);
  return std::string(film.begin(), film.end());
}

std::string ContentTypeOf(const fs::path& file) {
  static const std::map<std::string, std::string> types = {
      {".css", "text/css; charset=utf-8"},      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},            {".svg", "image/svg+xml"},
      {".png", "image/png"},                    {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},                 {".txt", "text/plain; charset=utf-8"},
      {".glb", "model/gltf-binary"},            {".webmanifest", "application/manifest+json"},
  };
  // The match is case-sensitive, and an unlisted extension is served as plain bytes. A new kind of
  // asset that browsers must recognise needs an entry in the table.
  const auto found = types.find(file.extension().string());
  return found == types.end() ? "application/octet-stream" : found->second;
}

Route BodyRoute(std::string url, std::string body, std::string_view type) {
  Route route;
  route.url = std::move(url);
  route.body = std::move(body);
  route.contentType = std::string(type);
  return route;
}

Route FileRoute(std::string url, const fs::path& file) {
  Route route;
  route.url = std::move(url);
  route.file = file.string();
  route.contentType = ContentTypeOf(file);
  return route;
}

// The pieces that several pages share ("morceaux/NAME.html"), inserted as they stand without
// their last line break; they are not served on their own.
constexpr std::string_view PiecesFolder = "morceaux";

// Writes the placeholders of a page: "{{ar:NAME}}", "{{morceau:NAME}}" (a shared piece, whose
// own placeholders are written the same way but for further pieces), on a product's page
// "{{produit:FIELD}}", and, where given, "{{retour}}".
Engine::Result<std::string> Render(const std::string& text, const fs::path& file,
                                   const std::map<std::string, std::string>& links,
                                   const std::map<std::string, std::string>& pieces, const DemoShop::Product* product,
                                   const std::string* returnLink) {
  // Copies the text up to each "{{", replaces the placeholder, and continues after its "}}". An
  // unknown name is an error rather than being left in the page, so a typing mistake stops Create.
  std::string out;
  std::size_t at = 0;
  while (true) {
    const std::size_t open = text.find("{{", at);
    out.append(text, at, open == std::string::npos ? std::string::npos : open - at);
    if (open == std::string::npos) return out;
    const std::size_t close = text.find("}}", open + 2);
    if (close == std::string::npos) return Fail(file.string() + ": a placeholder \"{{\" is not closed");
    const std::string name = text.substr(open + 2, close - open - 2);
    std::optional<std::string> value;
    // Looks for the name without its prefix: "ar:maison-reelle" asks the links for
    // "maison-reelle".
    if (name.rfind("ar:", 0) == 0 && links.count(name.substr(3))) {
      value = links.at(name.substr(3));
    } else if (name.rfind("morceau:", 0) == 0 && pieces.count(name.substr(8))) {
      // The nested call gets an empty map of pieces, so a piece that names another piece fails as
      // an unknown placeholder and recursion stops at one level. The product and return link are
      // passed on, so those placeholders work inside pieces.
      auto piece = Render(pieces.at(name.substr(8)), file, links, {}, product, returnLink);
      if (!piece) return piece.Error();
      // A piece is markup whose own values are already escaped, so it is added directly. The
      // optional stays empty, which keeps the escaping below from being applied to it.
      out += piece.Value();
    } else if (name.rfind("produit:", 0) == 0 && product) {
      // Valid only on a product's page; elsewhere the product is null and the name falls through
      // to the error. Both links exist for each product because Create fills them in before it
      // renders anything.
      const std::string field = name.substr(8), id(product->id);
      if (field == "id") value = id;
      else if (field == "nom") value = std::string(product->name);
      else if (field == "prix") value = std::string(product->price);
      else if (field == "lien") value = links.at(id);
      else if (field == "lien-ensemble") value = links.at("ensemble-" + id);
      else return Fail(file.string() + ": unknown placeholder {{" + name + "}}");
    } else if (name == "retour" && returnLink) {
      value = *returnLink;
    } else {
      return Fail(file.string() + ": unknown placeholder {{" + name + "}}");
    }
    if (value) out += Html(*value);
    at = close + 2;
  }
}

// The product whose page this is (produits/ID.html), if any.
const DemoShop::Product* ProductOf(const fs::path& relative) {
  // Only files directly in "produits" count. A page there whose name is no product's id is still
  // served, but cannot use the product placeholders.
  if (relative.parent_path() != "produits" || relative.extension() != ".html") return nullptr;
  for (const DemoShop::Product& product : DemoShop::Products())
    if (relative.stem() == product.id) return &product;
  return nullptr;
}

// "index.html" -> "/", "maison.html" -> "/maison", "dir/index.html" -> "/dir/".
std::string PagePath(const fs::path& relative) {
  std::string path = "/" + relative.generic_string();
  // Cuts a fixed five characters, so the caller must pass only .html files, as Create does.
  path.resize(path.size() - std::string_view(".html").size());
  if (relative.filename() == "index.html") path.resize(path.size() - std::string_view("index").size());
  return path;
}

}  // namespace

const std::vector<DemoShop::Product>& DemoShop::Products() {
  // The order is the order of the items in the set links, and each row's position is its link's
  // index. Every id needs to be fit for a file name and URL, and every model must exist in the
  // models folder or Create fails. The list lives as long as the program, so pointers to its items
  // stay valid.
  static const std::vector<Product> products = {
      {"canape-oslo", "Canapé Oslo", "1 290 €", "canape.glb", 210, 90, 85},
      {"chaise-nara", "Chaise Nara", "189 €", "chaise.glb", 45, 50, 90},
      {"table-fjord", "Table Fjord", "890 €", "table.glb", 160, 90, 75},
      {"lampe-halo", "Lampe Halo", "249 €", "lampe.glb", 44, 44, 162},
      {"tapis-dune", "Tapis Dune", "390 €", "tapis.glb", 200, 140, 1},
  };
  return products;
}

std::string DemoShop::EncodeComponent(std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // Works byte by byte, so "/maison" becomes "%2Fmaison" and "é", two bytes in UTF-8, becomes
  // "%C3%A9". The unsigned type keeps both hex digits' indexes within 0 to 15.
  for (unsigned char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string DemoShop::SignInUrl(std::string_view page) const {
  return _url + "/auth/google-app?next=" + EncodeComponent(page);
}

std::string DemoShop::ReturnLink(std::string_view page) {
  return "tervane://auth?code=" + std::string(SignInCode) + "&state=" + EncodeComponent(page);
}

Engine::Result<DemoShop> DemoShop::Create() { return Create(Options{}); }

Engine::Result<DemoShop> DemoShop::Create(Options options) {
  if (!PlainHostName(options.host)) return Fail("not a plain host name: \"" + options.host + "\"");
  const fs::path pagesDir = options.pagesDir.empty() ? FindFolder("web/demo") : options.pagesDir;
  const fs::path modelsDir = options.modelsDir.empty() ? FindFolder("examples/models") : options.modelsDir;
  std::error_code error;
  if (!fs::is_directory(pagesDir, error)) return Fail("no pages folder at " + pagesDir.string());
  if (!fs::is_directory(modelsDir, error)) return Fail("no models folder at " + modelsDir.string());
  const fs::path kitDir = options.kitDir.empty() ? FindFolder("web/kit") : options.kitDir;
  for (const char* file : KitFiles)
    if (!fs::is_regular_file(kitDir / file, error)) return Fail("no page kit file " + (kitDir / file).string());

  DemoShop shop;
  shop._host = options.host;
  shop._url = "https://" + options.host;
  const std::string& url = shop._url;

  // The house's plan and the models every link needs.
  auto planText = ReadFile(modelsDir / HousePlan);
  if (!planText) return planText.Error();
  auto plan = Engine::Json::ReadRecord<Plan>(planText.Value());
  if (!plan) return Fail((modelsDir / HousePlan).string() + ": " + plan.Error().message);
  if (!plan.Value() || plan.Value()->rooms.items.empty() || plan.Value()->pieces.items.empty())
    return Fail((modelsDir / HousePlan).string() + ": the house's plan needs rooms and pieces");
  // Refers into the parsed plan, which has to stay alive until the house's PDF is made near the
  // end.
  const Plan& house = *plan.Value();
  for (const Product& product : Products())
    if (!fs::is_regular_file(modelsDir / product.model, error))
      return Fail("no model " + (modelsDir / product.model).string() + " for " + std::string(product.name));
  for (std::string_view model : {HouseModel, MaquetteModel})
    if (!fs::is_regular_file(modelsDir / model, error)) return Fail("no house model " + (modelsDir / model).string());

  // The AR links.
  const auto modelUrl = [&](std::string_view file) { return url + "/modeles/" + std::string(file); };
  std::vector<std::pair<std::string, std::string>> set;
  // Filled in product order, so the position i below is also the index of that product in the set:
  // "ensemble-chaise-nara" lists all the products with index 1.
  for (const Product& product : Products()) set.emplace_back(modelUrl(product.model), std::string(product.name));
  for (std::size_t i = 0; i < Products().size(); ++i) {
    const std::string id(Products()[i].id);
    shop._arLinks[id] = "tervane://ar?models=" + EncodeComponent(ModelsJson({set[i]}, 0));
    shop._arLinks["ensemble-" + id] = "tervane://ar?models=" + EncodeComponent(ModelsJson(set, i));
  }
  const std::string houseModels = EncodeComponent(ModelsJson({{modelUrl(HouseModel), std::string(HouseName)}}, 0));
  // The JSON values are encoded before joining, so an "&" or "=" inside a name cannot split the
  // link's query. The real-size link carries rooms and pieces, the model link only pieces.
  shop._arLinks["maison-reelle"] = "tervane://ar?models=" + houseModels + "&mode=house-real&rooms=" +
                                   EncodeComponent(RoomsJson(house)) + "&pieces=" + EncodeComponent(PiecesJson(house));
  shop._arLinks["maison-maquette"] =
      "tervane://ar?models=" + EncodeComponent(ModelsJson({{modelUrl(MaquetteModel), std::string(HouseName)}}, 0)) +
      "&mode=house-mini&pieces=" + EncodeComponent(PiecesJson(house));

  // The pages, their assets, and the two sign-in templates.
  std::vector<fs::path> files;
  // The error-code forms end the loop on a listing failure instead of throwing; the check after
  // the loop then tells a failure from a normal end.
  for (fs::recursive_directory_iterator it(pagesDir, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.' || name.back() == '~') {
      // Skipping a hidden folder's own entry is not enough: without this call the iterator would
      // still go into it and its files would be served.
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) files.push_back(fs::relative(it->path(), pagesDir));
  }
  if (error) return Fail("cannot list " + pagesDir.string() + ": " + error.message());
  // Directory order is unspecified; sorting gives the same routes, and the same first error, on
  // each run.
  std::sort(files.begin(), files.end());

  const fs::path signInFile = "auth/google-app.html", callbackFile = "auth/callback.html";
  std::map<std::string, std::string> pieces;
  for (const fs::path& relative : files) {
    // Compares the first part of the path, so files in subfolders of "morceaux" are pieces too.
    if (*relative.begin() != PiecesFolder) continue;
    if (relative.extension() != ".html")
      return Fail((pagesDir / relative).string() + ": a shared piece of a page must be an .html file");
    auto text = ReadFile(pagesDir / relative);
    if (!text) return text.Error();
    if (!text.Value().empty() && text.Value().back() == '\n') text.Value().pop_back();
    // The key is the file name without folder or extension, so pieces need different names even in
    // different subfolders.
    pieces[relative.stem().string()] = std::move(text.Value());
  }

  std::optional<std::string> signInPage, callbackPage;
  std::vector<Route> pageRoutes, assetRoutes;
  for (const fs::path& relative : files) {
    if (*relative.begin() == PiecesFolder) continue;
    const fs::path file = pagesDir / relative;
    // Served at their own names, which the pages write as they are.
    if (!PlainPath(relative.generic_string()))
      return Fail(file.string() + ": a served file's name may hold only a-z, 0-9, \".\", \"-\" and \"_\"");
    if (relative.extension() != ".html") {
      assetRoutes.push_back(FileRoute(url + "/" + relative.generic_string(), file));
      continue;
    }
    auto text = ReadFile(file);
    if (!text) return text.Error();
    if (relative == signInFile) {
      // Kept unrendered, because its return link differs for each page that opens it; it is
      // rendered once per page below.
      signInPage = std::move(text.Value());
      continue;
    }
    // No return link is given, so "{{retour}}" in an ordinary page or in the callback page is an
    // error.
    auto rendered = Render(text.Value(), file, shop._arLinks, pieces, ProductOf(relative), nullptr);
    if (!rendered) return rendered.Error();
    if (relative == callbackFile) {
      callbackPage = std::move(rendered.Value());
      continue;
    }
    shop._pages.push_back(PagePath(relative));
    pageRoutes.push_back(BodyRoute(url + shop._pages.back(), std::move(rendered.Value()), HtmlType));
  }
  if (!signInPage) return Fail("no sign-in page " + (pagesDir / signInFile).string());
  if (!callbackPage) return Fail("no sign-in callback page " + (pagesDir / callbackFile).string());
  if (std::find(shop._pages.begin(), shop._pages.end(), "/") == shop._pages.end())
    return Fail("no home page " + (pagesDir / "index.html").string());
  // File order differs from path order: "index.html" sorts after "auth/..." while its path "/"
  // comes first. The routes already hold their own URLs, so sorting does not affect them.
  std::sort(shop._pages.begin(), shop._pages.end());

  // Each page's own sign-in page and the callbacks it returns to, in the app and outside it.
  for (const std::string& page : shop._pages) {
    const std::string back = ReturnLink(page);
    auto rendered = Render(*signInPage, pagesDir / signInFile, shop._arLinks, pieces, nullptr, &back);
    if (!rendered) return rendered.Error();
    pageRoutes.push_back(BodyRoute(shop.SignInUrl(page), std::move(rendered.Value()), HtmlType));
    // Reuses the query of the app link, so the web callback carries exactly the same code and
    // state: for "/maison" it ends in "&state=%2Fmaison".
    const std::string callback = url + "/auth/callback?" + back.substr(back.find('?') + 1);
    pageRoutes.push_back(BodyRoute(callback + "&app=1", *callbackPage, HtmlType));
    pageRoutes.push_back(BodyRoute(callback, *callbackPage, HtmlType));
  }

  shop._routes = std::move(pageRoutes);
  shop._routes.insert(shop._routes.end(), assetRoutes.begin(), assetRoutes.end());
  for (const char* file : KitFiles) shop._routes.push_back(FileRoute(url + "/kit/" + file, kitDir / file));
  std::vector<fs::path> models;
  // Does not go into subfolders. The plan's .json is served along with the models.
  for (fs::directory_iterator it(modelsDir, error), end; !error && it != end; it.increment(error))
    if (it->is_regular_file() && (it->path().extension() == ".glb" || it->path().extension() == ".json"))
      models.push_back(it->path());
  if (error) return Fail("cannot list " + modelsDir.string() + ": " + error.message());
  std::sort(models.begin(), models.end());
  for (const fs::path& model : models) shop._routes.push_back(FileRoute(modelUrl(model.filename().string()), model));

  // Generated once here and held in memory, so a change to a product's size or the plan shows only
  // after Create runs again.
  for (const Product& product : Products()) {
    const std::string id(product.id);
    shop._routes.push_back(BodyRoute(url + "/docs/plan-" + id + ".pdf", ProductPlanPdf(product), "application/pdf"));
    shop._routes.push_back(BodyRoute(url + "/media/video-" + id + ".mp4", VideoBytes(product.name), "video/mp4"));
  }
  shop._routes.push_back(BodyRoute(url + "/docs/plan-" + std::string(HouseId) + ".pdf", HousePlanPdf(house), "application/pdf"));
  shop._routes.push_back(BodyRoute(url + "/media/video-" + std::string(HouseId) + ".mp4", VideoBytes(HouseName), "video/mp4"));
  return shop;
}

}  // namespace Tervane::Host
