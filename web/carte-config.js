// SPDX-License-Identifier: GPL-3.0-or-later
// Settings of the map page: change them here, nothing else needs editing.
window.CARTE_CONFIG = {
  // The files the station uploads, in the page's own folder.
  markers: "markers.xml",
  rs: "rs.txt",
  comment: "comment.txt",
  // Seconds between two readings of the files.
  refresh: 5,
  // Files older than this many seconds are flagged as stale (0: never).
  stale: 120,
  // Tile server; empty: no tiles, the track on a plain background.
  tiles: "https://tile.openstreetmap.org/{z}/{x}/{y}.png",
  tilesAttribution: "&copy; OpenStreetMap contributors",
  // Attribute names of $EXTDA markers that carry the position (first found wins).
  extdaLat: ["lat", "latitude", "Lat"],
  extdaLng: ["lng", "lon", "longitude", "Lng", "Lon"],
  extdaAlt: ["alt", "altitude", "Alt"],
};
