// Every kit component on one 1000 x 620 page, for the browser test and for a person to look at.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import "../../src/fonts/fonts.css";
import "../../src/page.css";
import logo from "../../assets/quorvander-logo.png";
import {
  Bar,
  Button,
  Chip,
  Field,
  GlassFrame,
  Icon,
  Image,
  Keybind,
  Notice,
  Panel,
  Popup,
  Select,
  SetRow,
  Text,
  Toast,
} from "../../src/kit";
import { icons } from "../../src/kit/icons.generated";

const row = { flexDirection: "row", gap: 10, alignItems: "center" } as const;

function Gallery() {
  const [note, setNote] = useState("The launcher froze at 40%.");
  const [lang, setLang] = useState("tr");
  return (
    <div className="qk-root" data-name="gallery" style={{ width: 1000, height: 900, padding: 16, gap: 12, background: "#05060c" }}>
      <div style={row} data-name="line-buttons">
        <Button icon="glyph_play" label="PLAY" variant="fill" size="l" dataName="play" />
        <Button icon="glyph_download" label="INSTALL" busy dataName="busy" />
        <Button label="REPAIR" icon="glyph_shield_check" active />
        <Button label="BACK" disabled />
        <Button icon="glyph_sparkles" size="s" badge={3} tip="What’s new" dataName="news" />
        <Button icon="glyph_settings" variant="quiet" size="s" focus />
        <Button icon="glyph_close" variant="close" />
        <Chip label="NEW" tone="accent" kind="fill" size="s" />
        <Chip label="BUILD 1042" tone="accent" size="s" />
        <Keybind label="F5" />
        <div style={{ width: 150, height: 34 }} data-name="logo-box">
          <Image src={logo} dataName="logo" />
        </div>
      </div>
      <div style={row} data-name="line-type">
        <Text variant="display">QUORVANDER</Text>
        <Text variant="heading">HEADING</Text>
        <Text variant="title" tone="accent">TITLE</Text>
        <Text variant="label-m" tone="muted">LABEL</Text>
        <Text variant="caption" tone="dim">caption 0.7.1</Text>
        <Text variant="mono">mono a1b2c3</Text>
        <Text variant="name" tone="hull">READY</Text>
        <Text tone="caution">caution</Text>
        <Text tone="hostile">hostile</Text>
      </div>
      <div style={row} data-name="line-icons">
        {Object.keys(icons).map((name) => (
          <Icon key={name} name={name} tint={name.startsWith("gem") ? "caution" : "accent"} size="l" dataName={`icon-${name}`} />
        ))}
      </div>
      <div style={{ ...row, alignItems: "flex-start" }} data-name="line-panels">
        <div style={{ width: 300, gap: 10 }} data-name="column-status">
          <Toast label="ERROR · DISK FULL" tone="err" code="not enough disk space" dataName="toast" />
          <Notice tone="ok" title="REPAIRED" text="12.4 MB replaced. Quorvander 1.4.2 is intact." />
          <Notice tone="warn" text="Servers are down for maintenance." />
          <div style={{ gap: 6 }} data-name="bars">
            <Bar value={0.7333} dataName="bar-main" />
            <Bar value={0.4} tone="hull" size="l" />
            <Bar value={2} tone="caution" size="thin" />
          </div>
        </div>
        <div style={{ width: 300, height: 250 }} data-name="column-panel">
          <Panel icon="glyph_sparkles" title="PATCH NOTES" closable={false} pad="flush">
            <GlassFrame pad="s">
              <div style={row} data-name="note">
                <Icon name="dot_diamond" tint="accent" size="xs" />
                <Text variant="para">Faster blob downloads on slow links.</Text>
              </div>
            </GlassFrame>
          </Panel>
        </div>
        <div style={{ width: 340, gap: 10 }} data-name="column-form">
          <Field label="Add a note" value={note} onChange={setNote} maxLength={2000} multiline />
          <Field label="Reply email" value="" placeholder="you@example.com" tone="error" help="That is not an address." />
          <Field label="Install location" value="/home/player/Quorvander" readOnly mono />
        </div>
      </div>
      <div style={{ position: "absolute", left: 660, top: 800, width: 320 }} data-name="select-holder">
        <Select
          label="Language"
          bare
          value={lang}
          onChange={setLang}
          defaultOpen
          dataName="lang"
          options={[
            { id: "en", label: "English" },
            { id: "tr", label: "Türkçe" },
            { id: "pt", label: "Português" },
            { id: "de", label: "Deutsch" },
          ]}
        />
      </div>
      <div style={{ position: "absolute", left: 16, top: 500, width: 620, height: 384, overflow: "hidden" }} data-name="popup-stage">
        <Popup
          layer
          scrim="light"
          title="REPORT A PROBLEM"
          text="Collects the evidence so you do not have to go find it."
          actions={[{ label: "BACK" }, { label: "SEND", variant: "fill", busy: true }]}
          dataName="popup"
          onClose={() => {}}
        >
              <SetRow id="Launcher log" label="Launcher log" hint="What the launcher did" first control={<Text variant="mono">Last 500 lines</Text>} />
              <SetRow id="install" label="Install location" why="Per-user" target control={<Text variant="mono">~/Quorvander</Text>} />
        </Popup>
      </div>
    </div>
  );
}

createRoot(document.getElementById("root")!).render(<Gallery />);
