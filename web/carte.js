// SPDX-License-Identifier: GPL-3.0-or-later
// The flight map: reads the station's markers.xml, rs.txt and comment.txt
// from this folder every few seconds and draws the track, the latest position
// with its values, the highest point, the station's comment and icon.
// A file missing, cut short or old gives a notice; the page keeps what it had.
(function () {
  "use strict";
  const cfg = window.CARTE_CONFIG || {};
  const $ = (id) => document.getElementById(id);

  // Leaflet's marker images sit next to the page (one flat folder: the FTP
  // upload creates no directories).
  L.Icon.Default.imagePath = "./";
  const carte = L.map("carte").setView([46.5, 2.5], 6);
  if (cfg.tiles) {
    L.tileLayer(cfg.tiles, { maxZoom: 18, attribution: cfg.tilesAttribution || "" }).addTo(carte);
  }
  const ligne = L.polyline([], { color: "#1f5fbf", weight: 3 }).addTo(carte);
  const points = L.layerGroup().addTo(carte);
  const dernier = L.marker([0, 0]);
  const plusHaut = L.circleMarker([0, 0], { radius: 7, color: "#c0392b", fillOpacity: 0.8 });
  let cadre = false;  // the view fitted to the track once

  function avis(textes) {
    const a = $("avis");
    a.textContent = textes.join(" ");
    a.hidden = textes.length === 0;
  }

  async function lire(nom) {
    // A new query each time: no cache between two readings.
    const r = await fetch(nom + "?t=" + Date.now(), { cache: "no-store" });
    if (!r.ok) throw new Error(nom + " : " + r.status);
    const modifie = Date.parse(r.headers.get("Last-Modified") || "");
    return { texte: await r.text(), modifie: isNaN(modifie) ? null : modifie };
  }

  function nombre(v) {
    const x = parseFloat(String(v).replace(",", "."));
    return isFinite(x) ? x : null;
  }
  function attribut(el, noms) {
    for (const n of noms) if (el.hasAttribute(n)) return el.getAttribute(n);
    return null;
  }

  // Both marker forms: the standard one (lat, lng, alt, ...) and the $EXTDA
  // one, whose attribute names come from the station's FormatEXTDA. A file
  // cut short (no closing tag yet) still gives its whole markers.
  function marqueurs(texte) {
    const r = [];
    const re = /<marker\b([^>]*)\/>/g;
    let m;
    let incomplet = !/<\/markers>\s*$/.test(texte);
    const doc = document.implementation.createHTMLDocument("");
    while ((m = re.exec(texte)) !== null) {
      const div = doc.createElement("div");
      div.innerHTML = "<span" + m[1] + "></span>";
      const el = div.firstChild;
      if (!el) continue;
      const lat = nombre(attribut(el, ["lat"].concat(cfg.extdaLat || [])));
      const lng = nombre(attribut(el, ["lng"].concat(cfg.extdaLng || [])));
      if (lat === null || lng === null || Math.abs(lat) > 90 || Math.abs(lng) > 180) { incomplet = true; continue; }
      const attrs = {};
      for (const a of el.attributes) attrs[a.name] = a.value;
      r.push({ lat, lng, alt: nombre(attribut(el, ["alt"].concat(cfg.extdaAlt || []))), attrs });
    }
    return { liste: r, incomplet };
  }

  function lignes(texte) {
    return texte.split(/\r?\n/).map((l) => l.trim());
  }

  function afficherRs(l, freq) {
    // rs.txt: date, time, lat, lon, alt, vz, battery, Tup, speed, heading, sats, type, serial, ...
    $("v-heure").textContent = (l[0] || "") + " " + (l[1] || "");
    $("v-position").textContent = (l[2] || "?") + ", " + (l[3] || "?");
    $("v-alt").textContent = (l[4] || "?") + " m";
    $("v-vz").textContent = (l[5] || "?") + " m/s";
    $("v-pile").textContent = (l[6] || "?") + " V";
    $("v-vitesse").textContent = (l[8] || "?") + " m/s";
    $("v-cap").textContent = (l[9] || "?") + "°";
    $("v-sonde").textContent = ((l[11] || "") + " " + (l[12] || "")).trim() || "–";
    $("v-freq").textContent = freq ? freq + " kHz" : "–";
  }

  async function rafraichir() {
    const notes = [];
    const maintenant = Date.now();
    const vieux = (f, nom) => {
      if (cfg.stale > 0 && f.modifie && maintenant - f.modifie > cfg.stale * 1000)
        notes.push(nom + " n'a pas changé depuis " + Math.round((maintenant - f.modifie) / 60000) + " min.");
    };
    let freq = null;
    try {
      const f = await lire(cfg.markers || "markers.xml");
      vieux(f, cfg.markers);
      const m = marqueurs(f.texte);
      if (m.incomplet) notes.push((cfg.markers || "markers.xml") + " est incomplet.");
      const ll = m.liste.map((p) => [p.lat, p.lng]);
      ligne.setLatLngs(ll);
      points.clearLayers();
      let haut = null;
      for (const p of m.liste) {
        L.circleMarker([p.lat, p.lng], { radius: 3, weight: 1, color: "#1f5fbf", className: "point-trace" }).addTo(points);
        if (p.alt !== null && (haut === null || p.alt > haut.alt)) haut = p;
      }
      $("v-points").textContent = String(m.liste.length);
      if (m.liste.length > 0) {
        const d = m.liste[m.liste.length - 1];
        freq = d.attrs.freq || null;
        dernier.setLatLng([d.lat, d.lng]).addTo(carte);
        if (!cadre) {
          carte.fitBounds(ligne.getBounds().pad(0.2), { maxZoom: 15 });
          cadre = true;
        }
      }
      if (haut) {
        plusHaut.setLatLng([haut.lat, haut.lng]).addTo(carte);
        plusHaut.bindTooltip("Point le plus haut : " + haut.alt + " m");
        $("v-max").textContent = haut.alt + " m";
      }
    } catch (e) {
      notes.push("Trace indisponible (" + (cfg.markers || "markers.xml") + ").");
    }
    try {
      const f = await lire(cfg.rs || "rs.txt");
      vieux(f, cfg.rs);
      const l = lignes(f.texte);
      if (l.length < 13 || nombre(l[2]) === null || nombre(l[3]) === null) {
        notes.push((cfg.rs || "rs.txt") + " est incomplet.");
      } else {
        afficherRs(l, freq);
        // rs.txt is sent more often than markers.xml: its position is the latest.
        dernier.setLatLng([nombre(l[2]), nombre(l[3])]).addTo(carte);
        dernier.bindPopup("Altitude " + l[4] + " m<br>" + l[1]);
      }
    } catch (e) {
      notes.push("Dernières valeurs indisponibles (" + (cfg.rs || "rs.txt") + " absent).");
    }
    try {
      const f = await lire(cfg.comment || "comment.txt");
      const l = lignes(f.texte);
      if (l[0]) $("commentaire").textContent = l[0];
      const icone = $("icone");
      if (l[1] && /^(https?:\/\/|[\w./-]+$)/.test(l[1])) {
        if (icone.getAttribute("src") !== l[1]) icone.src = l[1];
        icone.hidden = false;
      } else {
        icone.hidden = true;
      }
    } catch (e) {
      // No comment: the page keeps its title.
    }
    avis(notes);
    document.body.dataset.lectures = String((parseInt(document.body.dataset.lectures || "0", 10) || 0) + 1);
  }

  rafraichir();
  setInterval(rafraichir, Math.max(1, cfg.refresh || 5) * 1000);
})();
