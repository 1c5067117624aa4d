-- CmdKeys.mdb: the named keys offered by the command keys dialog (at most 30 are shown).
-- Index is the display order, 0, 1, 2 ... without gaps. Value is the return-pattern token the key
-- inserts; Ascii is the key's virtual-key code as key events report it (one row is named "Tab"
-- because the dialog finds the Tab key by that name).

CREATE TABLE Keys (
    "Index" LONG,
    Name    TEXT(50)  COLLATE NOCASE,
    ToolTip TEXT(255) COLLATE NOCASE,
    Value   TEXT(50)  COLLATE NOCASE,
    Ascii   INTEGER
);
CREATE UNIQUE INDEX Keys_PrimaryKey ON Keys ("Index");

INSERT INTO Keys ("Index", Name, ToolTip, Value, Ascii) VALUES
    (0,  'Tab',   'Tab key',           '<Tab>',   9),
    (1,  'Enter', 'Enter key',         '<RET>',   13),
    (2,  'Esc',   'Escape key',        '<ESC>',   27),
    (3,  'Space', 'Space bar',         '<SP>',    32),
    (4,  'BkSp',  'Backspace key',     '<BS>',    8),
    (5,  'Del',   'Delete key',        '<DEL>',   46),
    (6,  'Ins',   'Insert key',        '<INS>',   45),
    (7,  'Home',  'Home key',          '<HOME>',  36),
    (8,  'End',   'End key',           '<END>',   35),
    (9,  'PgUp',  'Page Up key',       '<PGUP>',  33),
    (10, 'PgDn',  'Page Down key',     '<PGDN>',  34),
    (11, 'Left',  'Left arrow key',    '<LEFT>',  37),
    (12, 'Up',    'Up arrow key',      '<UP>',    38),
    (13, 'Right', 'Right arrow key',   '<RIGHT>', 39),
    (14, 'Down',  'Down arrow key',    '<DOWN>',  40),
    (15, 'F1',    'Function key F1',   '<F1>',    112),
    (16, 'F2',    'Function key F2',   '<F2>',    113),
    (17, 'F3',    'Function key F3',   '<F3>',    114),
    (18, 'F4',    'Function key F4',   '<F4>',    115),
    (19, 'F5',    'Function key F5',   '<F5>',    116),
    (20, 'F6',    'Function key F6',   '<F6>',    117),
    (21, 'F7',    'Function key F7',   '<F7>',    118),
    (22, 'F8',    'Function key F8',   '<F8>',    119),
    (23, 'F9',    'Function key F9',   '<F9>',    120),
    (24, 'F10',   'Function key F10',  '<F10>',   121),
    (25, 'F11',   'Function key F11',  '<F11>',   122),
    (26, 'F12',   'Function key F12',  '<F12>',   123);
