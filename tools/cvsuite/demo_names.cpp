// Names and places of the demo office.
#include "demo_builder.h"

namespace cv::suite::demo {

// A function-local static built on first call and returned by reference, so every caller shares
// one vector for the rest of the run. The builder picks from it for employees, clients, attention
// lines and counsel lines. NewInitials reads the first character of the picked name, so no entry
// may be empty.
const std::vector<std::string>& FirstNames() {
  static const std::vector<std::string> names = {
      "James",   "Mary",     "Robert",  "Patricia", "John",     "Jennifer",
      "Michael", "Linda",    "David",   "Elizabeth", "William", "Barbara",
      "Richard", "Susan",    "Joseph",  "Jessica",  "Thomas",   "Sarah",
      "Charles", "Karen",    "Daniel",  "Lisa",     "Matthew",  "Nancy",
      "Anthony", "Betty",    "Mark",    "Margaret", "Donald",   "Sandra",
      "Steven",  "Ashley",   "Paul",    "Kimberly", "Andrew",   "Emily",
      "Joshua",  "Donna",    "Kenneth", "Michelle", "Kevin",    "Carol",
      "Brian",   "Amanda",   "George",  "Melissa",  "Timothy",  "Deborah",
      "Ronald",  "Stephanie", "Edward", "Rebecca",  "Jason",    "Sharon",
      "Jeffrey", "Laura",    "Ryan",    "Cynthia",  "Jacob",    "Kathleen",
      "Gary",    "Amy",      "Nicholas", "Angela",  "Eric",     "Shirley",
      "Jonathan", "Anna",    "Stephen", "Brenda",   "Larry",    "Pamela",
      "Justin",  "Emma",     "Scott",   "Nicole",   "Brandon",  "Helen",
      "Benjamin", "Samantha", "Samuel", "Katherine", "Gregory", "Christine",
      "Frank",   "Debra",    "Alexander", "Rachel", "Raymond",  "Carolyn",
      "Patrick", "Janet",    "Jack",    "Catherine", "Dennis",  "Maria",
      "Jerry",   "Heather",  "Tyler",   "Diane",    "Aaron",    "Ruth",
  };
  return names;
}

const std::vector<std::string>& LastNames() {
  // ClientCodeFrom keeps up to four letters of these names, upper-cased, and skips anything that
  // is not a letter, so "OBrien" gives the prefix "OBRI". Names can share a prefix: "Whitaker" and
  // "Whitfield" both give "WHIT". AddOrdinaryClient keeps one counter per prefix so that such
  // clients still get distinct codes.
  static const std::vector<std::string> names = {
      "Abernathy", "Baldridge", "Bancroft", "Beaumont",  "Bellamy",
      "Blackwell", "Brennan",   "Brooks",   "Buchanan",  "Caldwell",
      "Campbell",  "Carmichael", "Castillo", "Chambers", "Coleman",
      "Connolly",  "Crawford",  "Cunningham", "Delgado", "Dempsey",
      "Donovan",   "Dougherty", "Duncan",   "Edwards",   "Ellison",
      "Espinoza",  "Fairbanks", "Ferguson", "Fitzgerald", "Fleming",
      "Forsythe",  "Fraser",    "Gallagher", "Garrison", "Gibson",
      "Goldberg",  "Graham",    "Griffith", "Hale",      "Halvorsen",
      "Hamilton",  "Harrington", "Hawkins", "Henderson", "Hernandez",
      "Hoffman",   "Holloway",  "Hughes",   "Ingram",    "Jacobs",
      "Jefferson", "Jennings",  "Kaplan",   "Kavanagh",  "Keller",
      "Kendall",   "Kessler",   "Kowalski", "Lambert",   "Langley",
      "Lawrence",  "Lindqvist", "Lombardi", "Lowell",    "MacKenzie",
      "Maddox",    "Marchetti", "Marshall", "Mathews",   "McAllister",
      "McCarthy",  "Mendoza",   "Merriweather", "Mitchell", "Montgomery",
      "Morrison",  "Mulligan",  "Nakamura", "Navarro",   "Nielsen",
      "Norwood",   "OBrien",    "Oliveira", "Ortega",    "Osborne",
      "Palmer",    "Pemberton", "Petrov",   "Pierce",    "Prescott",
      "Quinlan",   "Ramirez",   "Randall",  "Reynolds",  "Richter",
      "Robinson",  "Rosenthal", "Rutherford", "Salazar", "Sanderson",
      "Schneider", "Sheffield", "Sinclair", "Sullivan",  "Sutherland",
      "Tanaka",    "Thornton",  "Townsend", "Underwood", "Valdez",
      "Vanderbilt", "Vasquez",  "Wagner",   "Wallace",   "Warrington",
      "Weatherby", "Whitaker",  "Whitfield", "Wilkinson", "Winslow",
      "Woodward",  "Wright",    "Xavier",
  };
  return names;
}

const std::vector<std::string>& Companies() {
  // A company client takes one of these in place of a last name. ClientCodeFrom then builds the
  // code from its first four letters, passing over spaces and punctuation. The name is also the
  // text AddOrdinaryClient searches for a code prefix.
  static const std::vector<std::string> names = {
      "Harbor Freight Lines Inc.",  "Northgate Properties LLC",
      "Blue Ridge Dental Group",    "Keystone Mechanical Corp.",
      "Lakeside Holdings LP",       "Meridian Software Inc.",
      "Riverbend Farms Co-op",      "Summit Medical Partners",
      "Granite State Builders",     "Crescent Bakery Ltd.",
      "Pioneer Title Agency",       "Silver Creek Logistics",
      "Evergreen Landscaping Inc.", "Atlas Tool and Die",
      "Beacon Hill Apartments",     "Cardinal Printing Co.",
  };
  return names;
}

const std::vector<std::string>& Streets() {
  // AddClient puts a random house number from 10 to 9999 and a space in front of the street.
  static const std::vector<std::string> names = {
      "Main Street",     "Oak Avenue",       "Maple Drive",    "Cedar Lane",
      "Elm Street",      "Washington Blvd.", "Lake Shore Road", "Hillcrest Way",
      "Park Avenue",     "Church Street",    "Mill Road",      "River Road",
      "Sunset Terrace",  "Highland Avenue",  "Pleasant Street", "Franklin Court",
      "Jefferson Place", "Willow Bend",      "Chestnut Street", "Market Square",
  };
  return names;
}

const std::vector<std::string>& Cities() {
  // Each entry holds the city, a '|', and then the state-and-ZIP text. AddClient splits at the
  // first '|' into the client's city and state_zip fields, so no city part may itself contain a
  // '|'.
  static const std::vector<std::string> names = {
      "Springfield|IL 62704", "Madison|WI 53703",     "Columbus|OH 43215",
      "Albany|NY 12207",      "Harrisburg|PA 17101",  "Lansing|MI 48933",
      "Concord|NH 03301",     "Hartford|CT 06103",    "Trenton|NJ 08608",
      "Dover|DE 19901",       "Annapolis|MD 21401",   "Richmond|VA 23219",
      "Raleigh|NC 27601",     "Columbia|SC 29201",    "Nashville|TN 37219",
      "Frankfort|KY 40601",   "Indianapolis|IN 46204", "Des Moines|IA 50309",
  };
  return names;
}

// "{}" is replaced by another party's name; the first two characters are
// the department (and fee group) code.
const std::vector<std::string>& MatterSubjects() {
  // AddOrdinaryClient cuts each entry after two characters into department code and description.
  // It replaces only the first "{}" with a random last name and uses entries without one as
  // written. Every two-character prefix here has a matching "GF" row in Finish's code table, and
  // the letters after '+' match its narrative codes. A1 and AB occur only here and never as an
  // employee department.
  static const std::vector<std::string> names = {
      "LT{} v. client - contract dispute",
      "LTDefense of claim by {}",
      "LTCollection action against {}",
      "RESale of residence to {}",
      "REPurchase of lot from {}",
      "RECommercial lease with {}",
      "ESEstate of the late {} - probate",
      "ESWill and trust review +CON",
      "FADissolution of marriage - {}",
      "FACustody modification",
      "COAsset purchase from {}",
      "COAnnual corporate minutes",
      "COShareholder agreement with {}",
      "EMWrongful termination claim v. {}",
      "EMEmployment agreement review",
      "BAChapter 7 petition",
      "BACreditor claim in {} bankruptcy",
      "A1Appeal from judgment in favour of {}",
      "ABAppellate brief - {} matter",
  };
  return names;
}

}  // namespace cv::suite::demo
