// ac_peer DICT <text >out: each leftmost-longest key of DICT (UTF-8
// "key TAB replacement" lines, distinct keys) replaced in standard input,
// as sorvik -U converts it.
use aho_corasick::{AhoCorasickBuilder, MatchKind};
use std::io::{Read, Write};

fn main() {
    let path = std::env::args().nth(1).expect("usage: ac_peer DICT <text");
    let dict = std::fs::read(&path).expect("cannot read the dictionary");
    let mut keys: Vec<&[u8]> = Vec::new();
    let mut repls: Vec<&[u8]> = Vec::new();
    let mut seen = std::collections::HashSet::new();
    for line in dict.split(|&b| b == b'\n') {
        let tab = match line.iter().position(|&b| b == b'\t') {
            Some(t) if t > 0 => t,
            _ => continue,
        };
        let rest = &line[tab + 1..];
        let end = rest.iter().position(|&b| b == b'\t').unwrap_or(rest.len());
        if seen.insert(&line[..tab]) {
            keys.push(&line[..tab]);
            repls.push(&rest[..end]);
        }
    }
    let ac = AhoCorasickBuilder::new()
        .match_kind(MatchKind::LeftmostLongest)
        .dfa(true)
        .build(&keys);
    let mut text = Vec::new();
    std::io::stdin().read_to_end(&mut text).expect("cannot read the text");
    let out = ac.replace_all_bytes(&text, &repls);
    std::io::stdout().write_all(&out).expect("cannot write");
}
